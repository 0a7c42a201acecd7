/*
 * Takes requests apart as plain text and builds and sends the answers. Every head comes from
 * response_head; response_text adds a body to it, and the fixed 404 and 503 answers are built on
 * that. All sending goes through send_all, which copes with partial sends and full sockets. The
 * parsing functions return an empty string when they find nothing, so a caller cannot tell a
 * missing header from an empty one.
 */
#include "web/http.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// True when s can take bytes again (or has failed, which the next send
// reports) within stalled_client_ms.
bool wait_for_room(socket_handle s) {
    PollEntry entry;
    entry.s = s;
    entry.want_read = false;
    entry.want_write = true;
    // A wait that times out gives 0 and counts as no room, which makes send_all give up.
    return wait_sockets(&entry, 1, stalled_client_ms) > 0 && entry.writable;
}

}  // namespace

bool send_all(socket_handle s, const void* data, std::size_t length) {
    const char* rest = static_cast<const char*>(data);
    while (length > 0) {
        // The count handed to send_some is an int32_t, so a longer body goes out in several
        // pieces.
        int32_t chunk = length > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX
                                                                     : static_cast<int32_t>(length);
        int sent = send_some(s, rest, chunk);
        // Tested before the failure check, so a full socket is neither taken for a broken one nor
        // counted as progress. The same bytes are tried again after the wait, and each wait gets
        // the full time limit anew.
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

// Without a '?', find gives npos and substr then keeps the whole target.
std::string request_path(const std::string& target) { return target.substr(0, target.find('?')); }

std::string request_header(const std::string& request_text, const char* name) {
    const std::size_t name_length = std::strlen(name);
    // Header lines follow the request line and end at the first empty line.
    std::size_t at = request_text.find('\n');
    while (at != std::string::npos) {
        const std::size_t begin = at + 1;
        // at moves to the next line end before any continue below, so a skipped line always leads
        // on to the next one. On an unterminated last line it becomes npos and the loop ends after
        // that line.
        at = request_text.find('\n', begin);
        std::size_t end = at == std::string::npos ? request_text.size() : at;
        if (end > begin && request_text[end - 1] == '\r') --end;
        // The blank line ends the headers, so text in a body is never taken for one.
        if (end == begin) break;
        // The length test keeps the index inside the line. The colon must follow the name
        // directly: looking for "range" in "Range: bytes=0-99" finds it at offset 5, while a
        // longer name such as "Range-Unit" does not match.
        if (end - begin <= name_length || request_text[begin + name_length] != ':') continue;
        bool same = true;
        for (std::size_t i = 0; i < name_length && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(request_text[begin + i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (!same) continue;
        std::size_t first = begin + name_length + 1;
        while (first < end && (request_text[first] == ' ' || request_text[first] == '\t')) ++first;
        while (end > first && (request_text[end - 1] == ' ' || request_text[end - 1] == '\t')) --end;
        // The first matching line wins; later ones of the same name are not looked at.
        return request_text.substr(first, end - first);
    }
    return std::string();
}

std::string header_line(const char* name, const std::string& value) {
    return std::string(name) + ": " + value + "\r\n";
}

std::string response_head(const char* status, const char* content_type, uint64_t content_length,
                          const std::string& extra_lines, const char* cache_control) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%llu", static_cast<unsigned long long>(content_length));
    // extra_lines goes in as it is, directly before Cache-Control, so each of its lines must bring
    // its own CRLF.
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + content_type +
           "\r\nContent-Length: " + numbers + "\r\n" + extra_lines + "Cache-Control: " + cache_control +
           "\r\nConnection: close\r\n\r\n";
}

std::string response_text(const char* status, const char* content_type, const void* body,
                          std::size_t length) {
    std::string answer = response_head(status, content_type, length);
    // Appended by length, so a body may hold zero bytes.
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
