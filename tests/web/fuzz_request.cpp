// libFuzzer target: the request text as the server sees it (up to the first
// zero byte, at most 4,095 bytes) through the request line, the path,
// how it is served and, for "/cmd", the token check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "web/command.h"
#include "web/http.h"
#include "web/routes.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::size_t used = size < static_cast<std::size_t>(request_limit) ? size : request_limit;
    std::string text(reinterpret_cast<const char*>(data), used);
    text.resize(std::strlen(text.c_str()));

    std::string target = request_target(text);
    std::string path = request_path(target);

    require(target.size() <= text.size());
    require(target.find(' ') == std::string::npos);
    require(target.compare(0, path.size(), path) == 0);
    require(path.find('?') == std::string::npos);
    if (!target.empty()) {
        require(text.compare(0, 4, "GET ") == 0 && text.compare(4, target.size(), target) == 0);
    }
    const Served served = service_of_request(text);
    if (served == Served::viewer) require(path == "/stream");
    if (served == Served::may_take_long) {
        require(path.compare(0, 6, "/clips") == 0 || path == "/gallery");
    }

    if (path == "/cmd") {
        std::string token = command_token_of_target(target);
        if (valid_command_token(token)) {
            require(!token.empty() && token.size() <= 31);
            require(target.find("c=") + 2 + token.size() == target.size());
        }
    }
    return 0;
}
