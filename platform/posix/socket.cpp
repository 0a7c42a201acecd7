// BSD sockets. Linux differs from Winsock in two ways that matter here:
// closing a listening descriptor does not wake a thread blocked in accept
// (shutdown does), and a send to a vanished peer raises SIGPIPE unless
// MSG_NOSIGNAL is given.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fd_of(socket_handle s) { return static_cast<int>(s); }

// Linux hands network errors still pending on a new connection (a client
// whose link dropped during the handshake) to accept itself; they concern
// that one client, not the listener, so accept is simply called again. A
// signal interruption is no failure either.
bool is_transient_accept_error(int error) {
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool net_startup() { return true; }

socket_handle tcp_socket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? invalid_socket_handle : static_cast<socket_handle>(fd);
}

void set_reuse_address(socket_handle s) {
    int32_t on = 1;
    ::setsockopt(fd_of(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool bind_any_address(socket_handle s, int32_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    return ::bind(fd_of(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool listen_on(socket_handle s, int backlog) { return ::listen(fd_of(s), backlog) == 0; }

socket_handle accept_connection(socket_handle listener) {
    int fd;
    do {
        fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && is_transient_accept_error(errno));
    return fd < 0 ? invalid_socket_handle : static_cast<socket_handle>(fd);
}

int recv_some(socket_handle s, char* buffer, int32_t length) {
    ssize_t n;
    do {
        n = ::recv(fd_of(s), buffer, static_cast<size_t>(length), 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int send_some(socket_handle s, const char* data, int32_t length) {
    ssize_t n;
    do {
        n = ::send(fd_of(s), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

void close_socket(socket_handle s) { ::close(fd_of(s)); }

int last_socket_error() { return errno; }

void wake_and_close_listener(socket_handle listener) {
    ::shutdown(fd_of(listener), SHUT_RDWR);
    ::close(fd_of(listener));
}

int32_t bound_port(socket_handle s) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_of(s), reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    return ntohs(address.sin_port);
}

socket_handle connect_loopback(int32_t port) {
    socket_handle s = tcp_socket();
    if (s == invalid_socket_handle) return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    int rc;
    do {
        rc = ::connect(fd_of(s), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close_socket(s);
        return invalid_socket_handle;
    }
    return s;
}

void shutdown_send(socket_handle s) { ::shutdown(fd_of(s), SHUT_WR); }
