// Windows sockets 2. An accepted socket inherits the listener's
// non-blocking mode; accept_connection sets it all the same, so that the
// server never depends on that. Windows has no
// limit on unsent bytes like Linux's TCP_NOTSENT_LOWAT; a fixed send buffer
// (which also turns off its automatic growth) is the nearest bound.
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

namespace {

SOCKET sock_of(socket_handle s) { return static_cast<SOCKET>(s); }

// INVALID_SOCKET is mapped by name, so callers compare with invalid_socket_handle alone and need
// no Winsock type.
socket_handle handle_of(SOCKET s) {
    return s == INVALID_SOCKET ? invalid_socket_handle : static_cast<socket_handle>(s);
}

// Sorts accept errors by what the caller can do next. The first group concerns one attempt or one
// client, so the listener is still good. Too many sockets or no buffer space would meet an
// immediate retry again, hence retry_later. An unlisted code counts as fatal.
AcceptFailure classify_accept_error(int error) {
    switch (error) {
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAEINPROGRESS:
    case WSAECONNRESET:  // the client reset during the handshake
        return AcceptFailure::retry_now;
    case WSAEMFILE:
    case WSAENOBUFS:
        return AcceptFailure::retry_later;
    default:
        return AcceptFailure::fatal;
    }
}

}  // namespace

// Must succeed before the other socket calls here, which fail until Winsock is started. WSAStartup
// returns its error code directly, so zero is success.
bool net_startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

socket_handle tcp_socket() { return handle_of(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)); }

// Has to come before bind_any_address: the option governs the bind and keeps another socket from
// sharing the port, even one that sets SO_REUSEADDR.
void set_exclusive_address(socket_handle s) {
    int32_t on = 1;
    setsockopt(sock_of(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
}

bool bind_any_address(socket_handle s, int32_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Only the low 16 bits are used, in network byte order. Port 0 lets the system choose one,
    // which bound_port then tells.
    address.sin_port = htons(static_cast<u_short>(port & 0xFFFF));
    return bind(sock_of(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int largest_listen_backlog() { return SOMAXCONN; }

bool listen_on(socket_handle s, int backlog) { return listen(sock_of(s), backlog) == 0; }

bool set_nonblocking(socket_handle s, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(sock_of(s), FIONBIO, &mode) == 0;
}

socket_handle accept_connection(socket_handle listener, AcceptFailure* failure, int* error) {
    SOCKET s = accept(sock_of(listener), nullptr, nullptr);
    // The error is read at once, before another Winsock call on this thread can replace it.
    if (s == INVALID_SOCKET) {
        *error = WSAGetLastError();
        *failure = classify_accept_error(*error);
        return invalid_socket_handle;
    }
    set_nonblocking(handle_of(s), true);
    *failure = AcceptFailure::none;
    *error = 0;
    return handle_of(s);
}

// Fills readable and writable in the caller's entries and returns WSAPoll's result: the number of
// sockets with events, 0 on timeout, negative on failure. Both flags are cleared first, so a
// timeout or failure leaves none from an earlier round.
int wait_sockets(PollEntry* entries, std::size_t count, int timeout_ms) {
    std::vector<WSAPOLLFD> fds(count);
    for (std::size_t i = 0; i < count; ++i) {
        fds[i].fd = sock_of(entries[i].s);
        fds[i].events = static_cast<SHORT>((entries[i].want_read ? POLLRDNORM : 0) |
                                           (entries[i].want_write ? POLLWRNORM : 0));
        fds[i].revents = 0;
        entries[i].readable = false;
        entries[i].writable = false;
    }
    // WSAPoll refuses an empty set at once, so the wait is slept instead; otherwise a loop with no
    // sockets would spin.
    if (count == 0) {
        Sleep(static_cast<DWORD>(timeout_ms));
        return 0;
    }
    int n = WSAPoll(fds.data(), static_cast<ULONG>(count), timeout_ms);
    if (n <= 0) return n;
    // A hang-up or error counts as ready for whatever the entry wanted, so the caller's next recv
    // or send meets the failure. An entry that wanted neither stays false on both, though n still
    // counts it.
    const SHORT failed = POLLHUP | POLLERR | POLLNVAL;
    for (std::size_t i = 0; i < count; ++i) {
        entries[i].readable =
            entries[i].want_read && (fds[i].revents & (POLLRDNORM | failed)) != 0;
        entries[i].writable =
            entries[i].want_write && (fds[i].revents & (POLLWRNORM | failed)) != 0;
    }
    return n;
}

// Returns the bytes read, 0 when the peer has ended its sending, socket_would_block when nothing
// has arrived yet, and -1 for other errors.
int recv_some(socket_handle s, char* buffer, int32_t length) {
    int n = recv(sock_of(s), buffer, length, 0);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? socket_would_block : -1;
    return n;
}

// May take fewer bytes than length; the caller must keep the rest and send it later.
int send_some(socket_handle s, const char* data, int32_t length) {
    int n = send(sock_of(s), data, length, 0);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? socket_would_block : -1;
    return n;
}

void bound_send_backlog(socket_handle s) {
    int32_t buffer = 64 * 1024;
    setsockopt(sock_of(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer),
               sizeof buffer);
}

// Reads and discards what the peer sent, since a close shows only behind the bytes before it. Use
// it only where that input is no longer wanted. At most 16 rounds of 512 bytes, 8192 in all, are
// drained, so a peer that keeps sending cannot hold the caller here; it then counts as still open.
bool peer_has_closed(socket_handle s) {
    char scratch[512];
    for (int round = 0; round < 16; ++round) {
        WSAPOLLFD fd{};
        fd.fd = sock_of(s);
        fd.events = POLLRDNORM;
        int ready = WSAPoll(&fd, 1, 0);
        if (ready < 0) return true;
        if (ready == 0) return false;
        // Readable: this recv does not wait.
        int n = recv(sock_of(s), scratch, sizeof scratch, 0);
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return false;
        // Zero is an orderly close; a negative result is a broken connection, which counts as
        // closed too.
        if (n <= 0) return true;
    }
    return false;
}

// Winsock has no per-process limit on sockets like a descriptor table's.
int32_t open_descriptor_limit() { return 0; }

void close_socket(socket_handle s) { closesocket(sock_of(s)); }

int last_socket_error() { return WSAGetLastError(); }

int32_t bound_port(socket_handle s) {
    sockaddr_in address{};
    int size = sizeof address;
    if (getsockname(sock_of(s), reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    return ntohs(address.sin_port);
}

socket_handle connect_loopback(int32_t port, int32_t receive_buffer) {
    socket_handle s = tcp_socket();
    if (s == invalid_socket_handle) return s;
    if (receive_buffer > 0) {
        // Set before connect, because the TCP window scale is agreed in the handshake. Zero or
        // less keeps the system's default.
        setsockopt(sock_of(s), SOL_SOCKET, SO_RCVBUF,
                   reinterpret_cast<const char*>(&receive_buffer), sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port & 0xFFFF));
    if (connect(sock_of(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close_socket(s);
        return invalid_socket_handle;
    }
    return s;
}

// Ends only the sending side: the peer reads what is queued and then the end of the stream, while
// this side can still receive.
void shutdown_send(socket_handle s) { shutdown(sock_of(s), SD_SEND); }
