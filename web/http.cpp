#include "web/http.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// "HTTP/1.1 <status>" with Content-Type, Content-Length, no-store and close.
std::string response_header(const char* status, const char* content_type,
                            std::size_t content_length) {
    char header[256];
    int n = std::snprintf(header, sizeof header,
                          "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n"
                          "Cache-Control: no-store\r\nConnection: close\r\n\r\n",
                          status, content_type, content_length);
    if (n < 0) return std::string();
    return std::string(header, static_cast<std::size_t>(n) < sizeof header ? n : sizeof header - 1);
}

// True when s can take bytes again (or has failed, which the next send
// reports) within stalled_client_ms.
bool wait_for_room(socket_handle s) {
    PollEntry entry;
    entry.s = s;
    entry.want_read = false;
    entry.want_write = true;
    return wait_sockets(&entry, 1, stalled_client_ms) > 0 && entry.writable;
}

}  // namespace

bool send_all(socket_handle s, const void* data, std::size_t length) {
    const char* rest = static_cast<const char*>(data);
    while (length > 0) {
        int32_t chunk = length > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX
                                                                     : static_cast<int32_t>(length);
        int sent = send_some(s, rest, chunk);
        if (sent == socket_would_block) {
            if (!wait_for_room(s)) return false;
            continue;
        }
        if (sent <= 0) return false;
        rest += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string request_target(const std::string& request_text) {
    if (request_text.size() < 4 || request_text.compare(0, 4, "GET ") != 0) return std::string();
    std::size_t end = request_text.find(' ', 4);
    if (end == std::string::npos) return request_text.substr(4);
    return request_text.substr(4, end - 4);
}

std::string request_path(const std::string& target) { return target.substr(0, target.find('?')); }

std::string response_text(const char* status, const char* content_type, const void* body,
                          std::size_t length) {
    std::string answer = response_header(status, content_type, length);
    answer.append(static_cast<const char*>(body), length);
    return answer;
}

std::string not_found_text() {
    static const char body[] = "not found";
    return response_text("404 Not Found", "text/plain", body, std::strlen(body));
}

std::string busy_text() {
    static const char body[] = "busy";
    return response_text("503 Service Unavailable", "text/plain", body, std::strlen(body));
}

void send_response(socket_handle s, const char* status, const char* content_type,
                   const void* body, std::size_t length) {
    const std::string answer = response_text(status, content_type, body, length);
    send_all(s, answer.data(), answer.size());
}

void send_not_found(socket_handle s) {
    const std::string answer = not_found_text();
    send_all(s, answer.data(), answer.size());
}
