// TCP sockets for the web service: a thin layer over the system's socket
// library. Every function may be called from any thread; a socket is used by
// one thread at a time.
#ifndef PLATFORM_SOCKET_H
#define PLATFORM_SOCKET_H

#include <cstddef>
#include <cstdint>

// Wide enough for a Winsock SOCKET and a POSIX descriptor; INVALID_SOCKET
// (all bits set) and -1 are the same value here.
using socket_handle = std::intptr_t;
constexpr socket_handle invalid_socket_handle = -1;

// Starts the socket library (version 2.2 on Windows, nothing elsewhere).
// True on success; calling it more than once is harmless.
bool net_startup();

// A new blocking IPv4 TCP socket, or invalid_socket_handle. On POSIX it is
// closed on exec.
socket_handle tcp_socket();

// Makes a listening socket's port its own: SO_REUSEADDR on POSIX (which lets
// a restart bind past old connections but never shares a listening port),
// SO_EXCLUSIVEADDRUSE on Windows (where SO_REUSEADDR would let a second
// program bind the same port). The result is not reported.
void set_exclusive_address(socket_handle s);

// Binds to the IPv4 wildcard address and the low 16 bits of port. True on
// success; on failure last_socket_error() tells why.
bool bind_any_address(socket_handle s, int32_t port);

// The largest listen backlog the system takes (it clamps larger values).
int largest_listen_backlog();

// Puts the socket into the listening state with the given backlog. True on
// success; on failure last_socket_error() tells why.
bool listen_on(socket_handle s, int backlog);

// Blocking (false) or non-blocking (true) mode. True on success.
bool set_nonblocking(socket_handle s, bool on);

enum class AcceptFailure {
    none,         // a connection was accepted
    retry_now,    // nothing waiting, or one client's trouble: call again
    retry_later,  // a passing shortage (descriptors, buffers, memory): pause first
    fatal,        // the listener itself is unusable
};

// One accept without asking for the peer address. The new socket is
// non-blocking, like the listener the server polls. On failure
// invalid_socket_handle, *failure says what to do and *error holds the
// socket layer's code.
socket_handle accept_connection(socket_handle listener, AcceptFailure* failure, int* error);

// Which of the sockets that want to read have something to read (data, end
// of stream or an error), and which of those that want to write can take
// more bytes (or have failed), waiting at most timeout_ms. Returns the number of ready
// ones, 0 after the time-out, below 0 on failure (then nothing is marked).
struct PollEntry {
    socket_handle s = invalid_socket_handle;
    bool want_read = true;
    bool want_write = false;
    bool readable = false;
    bool writable = false;
};
int wait_sockets(PollEntry* entries, std::size_t count, int timeout_ms);

// What recv_some and send_some return on a non-blocking socket that has
// nothing to read, or no room to send, right now.
constexpr int socket_would_block = -2;

// recv with no flags: bytes received, 0 when the peer closed,
// socket_would_block, or -1 on another error.
int recv_some(socket_handle s, char* buffer, int32_t length);

// One send of up to length bytes: bytes sent, socket_would_block, or -1 (or
// 0) on failure. A peer that has gone away yields a failure, never a signal.
int send_some(socket_handle s, const char* data, int32_t length);

// Keeps little unsent data in the kernel for a socket that streams pictures,
// so that a slow peer holds at most a picture or so and the sender skips to
// the newest one: a 64 KB send buffer, and on Linux a 16 KB limit on the
// bytes not yet sent (TCP_NOTSENT_LOWAT). Best effort.
void bound_send_backlog(socket_handle s);

// Without waiting: true when the peer has closed its side or the connection
// failed. Bytes the peer sent meanwhile are read and dropped.
bool peer_has_closed(socket_handle s);

// The most descriptors (sockets and files together) the process may hold
// open at once, its soft limit; 0 where the system sets no such limit for
// sockets (Windows).
int32_t open_descriptor_limit();

// Closes the socket (closesocket / close).
void close_socket(socket_handle s);

// The socket layer's error code of the calling thread's last failed call.
int last_socket_error();

// Port the socket is bound to, or -1. For tests and benchmarks.
int32_t bound_port(socket_handle s);

// Connects a new socket to 127.0.0.1:port; invalid_socket_handle on failure.
// For tests and benchmarks, which play the tablet. A receive_buffer above 0
// is set before connecting (SO_RCVBUF), for a test that plays a slow link.
socket_handle connect_loopback(int32_t port, int32_t receive_buffer = 0);

// Ends the sending direction: the peer sees the end of the stream.
void shutdown_send(socket_handle s);

#endif
