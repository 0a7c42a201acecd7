// Threading: serve_command runs on the server's workers; the parsing and key
// functions keep no state. Nothing here locks: the token is queued through
// queue_command, which holds the hub mutex for the push alone.
#include "web/command.h"

#include <cstring>

#include "platform/random.h"
#include "web/http.h"

namespace {

// The value of the query's "k" parameter; empty when there is none.
std::string control_key_of_target(const std::string& target) {
    const std::size_t query = target.find('?');
    if (query == std::string::npos) return std::string();
    std::size_t at = query + 1;
    while (at <= target.size()) {
        std::size_t end = target.find('&', at);
        if (end == std::string::npos) end = target.size();
        if (target.compare(at, 2, "k=") == 0) return target.substr(at + 2, end - at - 2);
        at = end + 1;
    }
    return std::string();
}

// Equal keys, in a time that does not depend on where they differ.
bool control_keys_match(const std::string& given, const std::string& expected) {
    // Every byte of the expected key is looked at, whatever the given one is.
    std::size_t difference = given.size() ^ expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= static_cast<std::size_t>(g ^ static_cast<unsigned char>(expected[i]));
    }
    return difference == 0 && !expected.empty();
}

}  // namespace

std::string command_token_of_target(const std::string& target) {
    if (target.size() < 2) return std::string();
    std::size_t at = target.find("c=");
    if (at == std::string::npos) return std::string();
    return target.substr(at + 2);
}

bool valid_command_token(const std::string& token) {
    if (token.empty() || token.size() > 31) return false;
    for (char c : token) {
        bool letter = c >= 'a' && c <= 'z';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) return false;
    }
    return true;
}

std::string new_control_key() {
    unsigned char bytes[12];
    if (!secure_random_bytes(bytes, sizeof bytes)) return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    return key;
}

std::string serve_command(WebHub& hub, const ControlKey& control, const std::string& target,
                          double arrived_at) {
    if (control.required && !control_keys_match(control_key_of_target(target), control.key)) {
        static const char forbidden[] = "forbidden";
        return response_text("403 Forbidden", "text/plain", forbidden, std::strlen(forbidden));
    }
    std::string token = command_token_of_target(target);
    if (!valid_command_token(token)) {
        static const char refused[] = "bad command";
        return response_text("400 Bad Request", "text/plain", refused, std::strlen(refused));
    }
    if (!queue_command(hub, std::move(token), arrived_at)) {
        // The loop is not keeping up; the tablet may send again later.
        return busy_text();
    }
    static const char accepted[] = "ok";
    return response_text("200 OK", "text/plain", accepted, std::strlen(accepted));
}
