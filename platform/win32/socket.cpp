// Windows sockets 2. Closing a listening socket with closesocket makes a
// blocked accept fail, so no extra wake-up is needed here.
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

SOCKET sock_of(socket_handle s) { return static_cast<SOCKET>(s); }

socket_handle handle_of(SOCKET s) {
    return s == INVALID_SOCKET ? invalid_socket_handle : static_cast<socket_handle>(s);
}

}  // namespace

bool net_startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

socket_handle tcp_socket() { return handle_of(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)); }

void set_reuse_address(socket_handle s) {
    int32_t on = 1;
    setsockopt(sock_of(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
               sizeof on);
}

bool bind_any_address(socket_handle s, int32_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(port & 0xFFFF));
    return bind(sock_of(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool listen_on(socket_handle s, int backlog) { return listen(sock_of(s), backlog) == 0; }

socket_handle accept_connection(socket_handle listener) {
    return handle_of(accept(sock_of(listener), nullptr, nullptr));
}

int recv_some(socket_handle s, char* buffer, int32_t length) {
    return recv(sock_of(s), buffer, length, 0);
}

int send_some(socket_handle s, const char* data, int32_t length) {
    return send(sock_of(s), data, length, 0);
}

void close_socket(socket_handle s) { closesocket(sock_of(s)); }

int last_socket_error() { return WSAGetLastError(); }

void wake_and_close_listener(socket_handle listener) { closesocket(sock_of(listener)); }

int32_t bound_port(socket_handle s) {
    sockaddr_in address{};
    int size = sizeof address;
    if (getsockname(sock_of(s), reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    return ntohs(address.sin_port);
}

socket_handle connect_loopback(int32_t port) {
    socket_handle s = tcp_socket();
    if (s == invalid_socket_handle) return s;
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

void shutdown_send(socket_handle s) { shutdown(sock_of(s), SD_SEND); }
