// The keyboard in the window: what each key code of the toolkit means, a
// command token for the control loop (the same tokens the tablet sends) or
// an action of the window's own (full screen, quit, screenshot, the keyed
// address). Plain functions of the key; main thread only.
#ifndef DISPLAY_WINDOW_KEYS_H
#define DISPLAY_WINDOW_KEYS_H

#include <string>
#include <vector>

#include "common/loop_view.h"
#include "display/held_step.h"

// What the keys' tokens depend on: the mode (Space records live, toggles
// otherwise), the zoom level (+ and - step it) and hands-free mode (A
// switches it).
struct KeyContext {
    Mode mode = Mode::live;
    int zoom_level = 1;
    bool auto_on = false;
};

// The command token of a key in the given mode, or nullptr for none.
const char* key_token(int key, Mode mode);

// The token of the zoom key + (one level closer) or - (one level farther) at
// this level, or nullptr when the key is not a zoom key.
const char* zoom_key_token(int key, int level);

// Appends the tokens of one key, -1 for none: a held arrow as many exact
// steps as the time held has made due, any other key one token or none.
void append_key_tokens(HeldStep& held, int key, const KeyContext& context, double now,
                       std::vector<std::string>& tokens);

// What a key does to the window and the run besides its token.
enum class KeyAction { none, quit, leave_full_screen, toggle_full_screen, screenshot, show_key_address };

// Esc leaves full screen first, as players and slide tools do; only in a
// window does it end the run. Q always ends it.
KeyAction key_action(int key, bool full_screen);

#endif
