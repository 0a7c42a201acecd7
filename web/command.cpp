#include "web/command.h"

#include <cstring>

#include "web/http.h"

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

void serve_command(WebHub& hub, socket_handle s, const std::string& target) {
    std::string token = command_token_of_target(target);
    if (!valid_command_token(token)) {
        static const char refused[] = "bad command";
        send_response(s, "400 Bad Request", "text/plain", refused, std::strlen(refused));
        return;
    }
    if (!queue_command(hub, std::move(token))) {
        // The loop is not keeping up; the tablet may send again later.
        static const char busy[] = "busy";
        send_response(s, "503 Service Unavailable", "text/plain", busy, std::strlen(busy));
        return;
    }
    static const char accepted[] = "ok";
    send_response(s, "200 OK", "text/plain", accepted, std::strlen(accepted));
}
