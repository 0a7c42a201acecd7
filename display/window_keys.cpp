/*
 * Maps toolkit key codes to command tokens or window actions by two independent paths.
 * append_key_tokens tries key_token, then zoom_key_token, and lets the held-step state set how
 * many arrow tokens go out; key_action picks out the window's own keys. The letters of the two
 * paths do not overlap, so no letter does both.
 */
#include "display/window_keys.h"

#include "platform/window_backend.h"

namespace {

const int escape_key = 27;

// Accepts both cases: for 'L', 76 - 65 + 97 gives 108, the code of 'l'.
bool is_letter(int key, char upper) { return key == upper || key == upper - 'A' + 'a'; }

}  // namespace

const char* key_token(int key, Mode mode) {
    static const char* const speed_tokens[5] = {"s1", "s2", "s3", "s4", "s5"};
    const BackendKeys keys = backend_keys();
    if (key == ' ') return mode == Mode::live ? "rec" : "toggle";
    if (key >= '1' && key <= '5') return speed_tokens[key - '1'];
    if (key == keys.left_arrow) return "left";
    if (key == keys.right_arrow) return "right";
    if (is_letter(key, 'L')) return "live";
    if (is_letter(key, 'W')) return "save";
    if (is_letter(key, 'I')) return "in";
    if (is_letter(key, 'O')) return "out";
    if (is_letter(key, 'X')) return "whole";
    if (is_letter(key, 'R')) return "reverse";
    if (is_letter(key, 'B')) return "bounce";
    return nullptr;
}

const char* zoom_key_token(int key, int level) {
    // Level 1 gives zoom2, levels 2 and 4 give zoom4, so + at the closest level asks for the same
    // level again.
    if (key == '+' || key == '=') return level >= 2 ? "zoom4" : "zoom2";
    if (key == '-') return level >= 4 ? "zoom2" : "zoom1";
    return nullptr;
}

void append_key_tokens(HeldStep& held, int key, const KeyContext& context, double now,
                       std::vector<std::string>& tokens) {
    const char* token = key_token(key, context.mode);
    if (!token) token = zoom_key_token(key, context.zoom_level);
    if (key == backend_keys().left_arrow || key == backend_keys().right_arrow) {
        const int64_t steps = held_step_count(held, key, now);
        for (int64_t i = 0; i < steps; ++i) tokens.emplace_back(token);
    } else {
        // A poll without a key leaves the hold alone, since -1 also comes between an arrow's
        // repeats; any other key ends it.
        if (key != -1) release_held_step(held);
        if (token) tokens.emplace_back(token);
    }
    // Decided here because key_token is given only the mode, not auto_on.
    if (is_letter(key, 'A')) tokens.emplace_back(context.auto_on ? "autooff" : "autoon");
}

KeyAction key_action(int key, bool full_screen) {
    if (key == escape_key) return full_screen ? KeyAction::leave_full_screen : KeyAction::quit;
    if (is_letter(key, 'Q')) return KeyAction::quit;
    if (is_letter(key, 'F') || key == backend_keys().f11) return KeyAction::toggle_full_screen;
    if (is_letter(key, 'S')) return KeyAction::screenshot;
    if (is_letter(key, 'K')) return KeyAction::show_key_address;
    return KeyAction::none;
}
