// TCP sockets for the web service: a thin, blocking layer over the system's
// socket library. Every function may be called from any thread; a socket is
// used by one thread at a time except for wake_and_close_listener, which is
// meant to be called while another thread is blocked in accept_connection.
#ifndef PLATFORM_SOCKET_H
#define PLATFORM_SOCKET_H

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

// SO_REUSEADDR set to 1; the result is not reported.
void set_reuse_address(socket_handle s);

// Binds to the IPv4 wildcard address and the low 16 bits of port. True on
// success; on failure last_socket_error() tells why.
bool bind_any_address(socket_handle s, int32_t port);

// Puts the socket into the listening state with the given backlog. True on
// success; on failure last_socket_error() tells why.
bool listen_on(socket_handle s, int backlog);

// Waits for the next connection without asking for the peer address; the new
// socket or invalid_socket_handle on any failure.
socket_handle accept_connection(socket_handle listener);

// recv with no flags: bytes received, 0 when the peer closed, below 0 on error.
int recv_some(socket_handle s, char* buffer, int32_t length);

// One send of up to length bytes: bytes sent, or 0 or less on failure. A peer
// that has gone away yields a failure, never a signal.
int send_some(socket_handle s, const char* data, int32_t length);

// Closes the socket (closesocket / close).
void close_socket(socket_handle s);

// The socket layer's error code of the calling thread's last failed call.
int last_socket_error();

// Closes a listening socket so that a thread blocked in accept_connection on
// it returns with a failure.
void wake_and_close_listener(socket_handle listener);

// Port the socket is bound to, or -1. For tests and benchmarks.
int32_t bound_port(socket_handle s);

// Connects a new socket to 127.0.0.1:port; invalid_socket_handle on failure.
// For tests and benchmarks, which play the tablet.
socket_handle connect_loopback(int32_t port);

// Ends the sending direction so the peer sees the end of the request.
void shutdown_send(socket_handle s);

#endif
