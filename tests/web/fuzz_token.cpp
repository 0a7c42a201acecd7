// libFuzzer target: the "/cmd" token taken from any target and checked,
// against a plain restatement of the rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/command.h"

namespace {

bool token_rule(const std::string& token) {
    static const std::string allowed = "abcdefghijklmnopqrstuvwxyz0123456789";
    return token.size() >= 1 && token.size() <= 31 &&
           token.find_first_not_of(allowed) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string target(reinterpret_cast<const char*>(data), size);
    std::string token = command_token_of_target(target);
    std::size_t at = target.find("c=");
    if (target.size() < 2 || at == std::string::npos) {
        if (!token.empty()) std::abort();
    } else if (token != target.substr(at + 2)) {
        std::abort();
    }
    if (valid_command_token(token) != token_rule(token)) std::abort();
    if (valid_command_token(target) != token_rule(target)) std::abort();
    return 0;
}
