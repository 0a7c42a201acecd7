// BSD sockets. Two differences from Winsock matter here: a send to a
// vanished peer raises SIGPIPE unless MSG_NOSIGNAL is given, and Linux hands
// errors of a single pending connection to accept itself.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

int fd_of(socket_handle s) { return static_cast<int>(s); }

// POSIX allows these two codes to differ, so both are tested; on Linux they are one value.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

AcceptFailure classify_accept_error(int error) {
    switch (error) {
    // Nothing pending after all, a signal, or the network errors that Linux
    // reports for one client whose link dropped during the handshake.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two names share a value, a second case label for it would not compile.
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EPERM:  // a firewall rule refused this one connection
        return AcceptFailure::retry_now;
    // With no free descriptor the pending connection stays queued, so calling again at once would
    // fail the same way and spin.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return AcceptFailure::retry_later;
    // Codes such as EBADF or EINVAL land here: they concern the listener, and another call would
    // return them again.
    default:
        return AcceptFailure::fatal;
    }
}

}  // namespace

bool net_startup() { return true; }

socket_handle tcp_socket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? invalid_socket_handle : static_cast<socket_handle>(fd);
}

void set_exclusive_address(socket_handle s) {
    int32_t on = 1;
    ::setsockopt(fd_of(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool bind_any_address(socket_handle s, int32_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the kernel pick a free port, which bound_port can then tell.
    address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    return ::bind(fd_of(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int largest_listen_backlog() { return SOMAXCONN; }

bool listen_on(socket_handle s, int backlog) { return ::listen(fd_of(s), backlog) == 0; }

bool set_nonblocking(socket_handle s, bool on) {
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK changes.
    int flags = ::fcntl(fd_of(s), F_GETFL);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd_of(s), F_SETFL, flags) == 0;
}

socket_handle accept_connection(socket_handle listener, AcceptFailure* failure, int* error) {
    // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so it is asked
    // for here. Setting close-on-exec in the same call leaves no moment in which another thread's
    // fork and exec could carry the descriptor along.
    int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        *failure = AcceptFailure::none;
        *error = 0;
        return static_cast<socket_handle>(fd);
    }
    *error = errno;
    *failure = classify_accept_error(*error);
    return invalid_socket_handle;
}

// Translates the entries into a pollfd array of the same order, so index i means the same socket
// in both. The marks are cleared before poll runs, which is why a time-out or a failure leaves
// none set.
int wait_sockets(PollEntry* entries, std::size_t count, int timeout_ms) {
    std::vector<pollfd> fds(count);
    for (std::size_t i = 0; i < count; ++i) {
        fds[i].fd = fd_of(entries[i].s);
        fds[i].events = static_cast<short>((entries[i].want_read ? POLLIN : 0) |
                                           (entries[i].want_write ? POLLOUT : 0));
        fds[i].revents = 0;
        entries[i].readable = false;
        entries[i].writable = false;
    }
    int n;
    do {
        n = ::poll(fds.data(), static_cast<nfds_t>(count), timeout_ms);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    // poll reports these three without being asked. They count as ready for whatever the entry
    // wants, so the caller's next recv or send meets the end or the error: want_read with only
    // POLLHUP gives readable true. An entry that wants neither gets no mark, yet is still counted
    // in the returned number.
    const short failed = POLLHUP | POLLERR | POLLNVAL;
    for (std::size_t i = 0; i < count; ++i) {
        entries[i].readable = entries[i].want_read && (fds[i].revents & (POLLIN | failed)) != 0;
        entries[i].writable =
            entries[i].want_write && (fds[i].revents & (POLLOUT | failed)) != 0;
    }
    return n;
}

int recv_some(socket_handle s, char* buffer, int32_t length) {
    ssize_t n;
    do {
        n = ::recv(fd_of(s), buffer, static_cast<size_t>(length), 0);
    } while (n < 0 && errno == EINTR);
    // A result of 0 is not an error and passes through below as the end of the stream, distinct
    // from the -2 for nothing to read yet.
    if (n < 0) return would_block(errno) ? socket_would_block : -1;
    return static_cast<int>(n);
}

int send_some(socket_handle s, const char* data, int32_t length) {
    ssize_t n;
    do {
        n = ::send(fd_of(s), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return would_block(errno) ? socket_would_block : -1;
    // This can be less than length when the send buffer fills up; the rest is left to the caller.
    return static_cast<int>(n);
}

void bound_send_backlog(socket_handle s) {
    // Linux doubles the requested size to cover its own bookkeeping.
    int32_t buffer = 64 * 1024;
    ::setsockopt(fd_of(s), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
#ifdef TCP_NOTSENT_LOWAT
    // Beyond this much unsent data poll stops reporting POLLOUT, so wait_sockets holds the sender
    // back even while the send buffer has room.
    int32_t unsent = 16 * 1024;
    ::setsockopt(fd_of(s), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
#endif
}

bool peer_has_closed(socket_handle s) {
    char scratch[512];
    // Bounded: a peer that keeps sending is not closed.
    for (int round = 0; round < 16; ++round) {
        // The end of the stream only shows after the bytes queued before it, hence the reading.
        // MSG_DONTWAIT keeps this call from waiting even on a blocking socket. At most 16 * 512 =
        // 8192 bytes are dropped, and an interrupted call uses up a round too.
        ssize_t n = ::recv(fd_of(s), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Would-block means an open but quiet connection; other errors count as closed.
            return !would_block(errno);
        }
    }
    return false;
}

int32_t open_descriptor_limit() {
    rlimit limit{};
    // 0 stands for both an unlimited and an unknown limit, so it must not be read as no
    // descriptors at all.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return limit.rlim_cur > static_cast<rlim_t>(INT32_MAX) ? INT32_MAX
                                                          : static_cast<int32_t>(limit.rlim_cur);
}

void close_socket(socket_handle s) { ::close(fd_of(s)); }

// Any later call on this thread may overwrite errno, so it has to be read straight after the
// failure.
int last_socket_error() { return errno; }

int32_t bound_port(socket_handle s) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_of(s), reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    return ntohs(address.sin_port);
}

socket_handle connect_loopback(int32_t port, int32_t receive_buffer) {
    socket_handle s = tcp_socket();
    if (s == invalid_socket_handle) return s;
    // TCP settles its window scaling in the handshake, so the buffer size must be set before
    // connect.
    if (receive_buffer > 0) {
        ::setsockopt(fd_of(s), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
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

// Receiving still works afterwards, and the descriptor still needs close_socket.
void shutdown_send(socket_handle s) { ::shutdown(fd_of(s), SHUT_WR); }
