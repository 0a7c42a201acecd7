/*
 * Turns a LoopView into the text, QR code and strip beside the picture and the key help below it.
 * view_change tells the caller how much is out of date; the caller then runs draw_panel_top alone
 * or together with draw_panel_rest. panel_block decides what the lower panel holds, and both the
 * drawing and panel_qr_text ask it, so the code to scan matches the lines above it. Nothing here
 * clears the canvas: without the background painted first, new text lands on old.
 */
#include "display/panel.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "diag/viewer_addresses.h"
#include "display/canvas_layout.h"
#include "display/overlays.h"
#include "display/qr_code.h"
#include "display/text.h"
#include "display/timeline_strip.h"

std::string request_line_text(int ms_from_request) { return request_time_text(ms_from_request) + " from the request"; }

namespace {

const cv::Scalar light(235, 235, 235);
const cv::Scalar mid(180, 180, 180);
const cv::Scalar dim(150, 150, 150);
const cv::Scalar title_colour(255, 200, 60);
const cv::Scalar rec_colour(60, 60, 255);
const cv::Scalar notice_colour(120, 220, 120);
const cv::Scalar auto_colour(170, 200, 150);
const cv::Scalar replay_colour(90, 200, 255);
const cv::Scalar busy_colour(70, 70, 255);

constexpr TextStyle heading_text{0.75, 2};
const int panel_right = canvas_width - 10;
const int panel_width = panel_right - panel_x;
// The QR code and its captions stay above the help line's row.
const int lowest_qr_pixel = 766;
const int caption_step = 26;

// An unset key and an empty one both count as no key. Where this is true, control_key can be
// dereferenced.
bool keyed(const LoopView& v) { return v.control_key && !v.control_key->empty(); }


// Shrinks the text where needed to end by panel_right, so a line indented by 20 gets 20 pixels
// less.
void fitted_text(cv::Mat& canvas, const std::string& s, int x, int y, const TextStyle& style,
                 const cv::Scalar& colour) {
    draw_text(canvas, s, x, y, fitted(s, style, panel_right - x), colour);
}

void draw_mode(cv::Mat& canvas, const LoopView& view) {
    const char* label = mode_label(view);
    draw_text(canvas, label, panel_x, 130, mode_label_text,
              view.mode == Mode::recording ? rec_colour : light);
    if (view.auto_state != 1 && view.auto_state != 2) return;
    const char* extra = view.auto_state == 1 ? "AUTO" : "REPLAY";
    const cv::Size size = text_size(extra, auto_text);
    int x = panel_x + text_size(label, mode_label_text).width + 20;
    int y = 130;
    if (x + size.width > panel_right) {
        // Beside a long label ("NO CAMERA") it goes under it, where the
        // playback lines would be (there is no playback without a camera).
        x = panel_x;
        y = time_line_y;
    }
    draw_text(canvas, extra, x, y, auto_text, view.auto_state == 1 ? auto_colour : replay_colour);
}

// Times in the lead-in are negative: t 300 with trigger_ms 500 gives "t = -200 ms" and "-200 ms
// from the request".
void draw_playback_lines(cv::Mat& canvas, const LoopView& view) {
    // One number for one frame: both lines give the time from the request.
    const int from_request = view.t - view.trigger_ms;
    char line[64];
    std::snprintf(line, sizeof line, "t = %d ms", from_request);
    draw_text(canvas, line, panel_x, time_line_y, time_line_text, light);
    draw_text(canvas, request_line_text(from_request), panel_x, request_line_y, small_text, mid);
    std::snprintf(line, sizeof line, "frame %d / %d", view.k, view.n);
    draw_text(canvas, line, panel_x, frame_line_y, panel_text, mid);
    // The fixed words take up to 31 characters of the 64-byte buffer, which leaves 32 for the
    // speed label; snprintf cuts off a longer one.
    std::snprintf(line, sizeof line, "speed %s%s%s", view.speed_label,
                  view.direction < 0 ? ", reverse" : "", view.bounce ? ", back and forth" : "");
    fitted_text(canvas, line, panel_x, speed_line_y, panel_text, mid);
    draw_timeline_strip(canvas, view);
}

// The QR code as large as the rectangle from top down to the lowest row
// that leaves room for the captions allows, and the captions under it.
void draw_qr_with_captions(cv::Mat& canvas, const std::string& text, int top,
                           const std::vector<std::string>& captions) {
    const int bottom = lowest_qr_pixel - caption_step * static_cast<int>(captions.size());
    const cv::Rect drawn = draw_qr_code(canvas, text, cv::Rect(panel_x, top, panel_width, bottom - top));
    // Empty means that no code was drawn, and captions without one would point at nothing.
    if (drawn.empty()) return;
    // The code's side is a whole number of pixels per module, so it can end well above bottom; the
    // captions follow its real edge.
    int y = drawn.br().y;
    for (const std::string& caption : captions) {
        y += caption_step;
        fitted_text(canvas, caption, panel_x, y - 4, caption_text, mid);
    }
}

// lines counts the rows already drawn, 30 apart from 454. Returns this line's own base line, from
// which the caller places what follows: two rows give 524.
int draw_viewers(cv::Mat& canvas, const LoopView& view, int lines) {
    const int y = 464 + 30 * lines;
    char line[64];
    std::snprintf(line, sizeof line, "tablet viewers: %d", view.viewer_count);
    draw_text(canvas, line, panel_x, y, small_text, mid);
    return y;
}

void draw_port_busy(cv::Mat& canvas, const LoopView& view) {
    draw_text(canvas, "Tablet:", panel_x, tablet_heading_y, heading_text, mid);
    // "port %d is busy: start again with --port N", on two lines to fit.
    char first[48];
    std::snprintf(first, sizeof first, "port %d is busy:", view.port);
    fitted_text(canvas, first, panel_x, 454, small_text, busy_colour);
    fitted_text(canvas, "start again with --port N", panel_x, 484, small_text, busy_colour);
    draw_viewers(canvas, view, 2);
}

// with_key requires a set control_key. Each row drawn moves what follows down by 30: two addresses
// with their key rows fill 454 to 544, the viewers go to 584, a save line to 614, and the code
// starts at 628. More rows leave the code less height, until draw_qr_code draws none.
void draw_tablet(cv::Mat& canvas, const LoopView& view, bool with_key) {
    draw_text(canvas, with_key ? "Presenter's tablet:" : "Tablet:", panel_x, tablet_heading_y,
              heading_text, with_key ? title_colour : mid);
    int lines = 0;
    if (view.addresses) {
        for (const std::string& address : *view.addresses) {
            fitted_text(canvas, tablet_url(address, view.port), panel_x, 454 + 30 * lines++,
                        small_text, light);
            if (with_key) {
                // The whole keyed address does not fit the panel on one line.
                fitted_text(canvas, key_query(*view.control_key), panel_x + 20, 454 + 30 * lines++, caption_text, light);
            }
        }
    }
    int y = draw_viewers(canvas, view, lines);
    if (!view.save_line.empty()) {
        y += 30;
        fitted_text(canvas, view.save_line, panel_x, y, small_text, light);
    }
    // Chooses its block from the same view, so the code carries the key when the heading is the
    // presenter's. Only the first address is encoded, though the loop lists them all.
    const std::string qr = panel_qr_text(view);
    // The address is right above the code: no caption.
    if (!qr.empty()) draw_qr_with_captions(canvas, qr, y + 14, {});
}

void draw_clip(cv::Mat& canvas, const LoopView& view) {
    const std::string& line = view.save_line.empty() ? std::string("saved") : view.save_line;
    fitted_text(canvas, line, panel_x, tablet_heading_y, small_text, light);
    const std::string gallery = gallery_url(first_viewer_host(view.addresses), view.port);
    draw_qr_with_captions(canvas, view.clip_page_url, tablet_heading_y + 14,
                          {"this clip on your phone", "all clips: " + gallery});
}

}  // namespace

// camera_ok counts only in live mode; recording and playback keep their own labels whatever it
// says.
const char* mode_label(const LoopView& v) {
    switch (v.mode) {
        case Mode::recording: return "REC";
        case Mode::playback: return v.playing ? "PLAY" : "PAUSE";
        case Mode::live: break;
    }
    return v.camera_ok ? "LIVE" : "NO CAMERA";
}

// The order of the tests is the precedence, so a saved clip waits behind a shown key. key_shown
// without a key falls through to the clip or the tablet. The presenter block therefore implies a
// non-empty control_key, and draw_tablet and panel_qr_text rely on that when they dereference it.
PanelBlock panel_block(const LoopView& view) {
    if (view.port_busy) return PanelBlock::port_busy;
    if (view.key_shown && keyed(view)) return PanelBlock::presenter;
    if (!view.clip_page_url.empty()) return PanelBlock::clip;
    return PanelBlock::tablet;
}

std::string panel_qr_text(const LoopView& view) {
    const PanelBlock block = panel_block(view);
    switch (block) {
        case PanelBlock::port_busy: return "";
        case PanelBlock::clip: return view.clip_page_url;
        case PanelBlock::presenter:
        case PanelBlock::tablet: break;
    }
    if (!view.addresses || view.addresses->empty()) return "";
    std::string text = tablet_url(view.addresses->front(), view.port);
    if (block == PanelBlock::presenter) text += key_query(*view.control_key);
    return text;
}

std::string help_line(const LoopView& view) {
    std::string help;
    if (view.mode == Mode::playback) {
        help = "Space: play / pause   1-5: speed   <- ->: 1 ms   click strip: seek   I / O: in / out   "
               "X: whole   R: reverse   B: bounce   + - wheel: zoom   W: save   L: live   A: auto";
    } else {
        help = "Space: record   + - wheel: zoom   A: auto   S: screenshot   F / F11: full screen   "
               "Esc: leave full screen / quit";
    }
    if (keyed(view)) help += "   K: key";
    return help + "   Q: quit";
}

// Row 402 separates the strip's lowest label, which starts at row 367, from the tablet heading
// with its base line at 420. The window clears this rectangle and then calls draw_panel_top alone,
// so anything that draw_panel_rest put here would vanish while a clip plays.
const cv::Rect panel_top(picture_area.br().x, 0, canvas_width - picture_area.br().x, 402);

namespace {

// The fields that the canvas does not draw (the mouse reads the zoom's part
// from the view drawn last, taken along with the next picture).
template <class View>
auto undrawn_fields(View& v) {
    // std::tie gives references, so one list serves both to read a const view and to assign into a
    // copy. Listing a field that is drawn would leave the canvas out of date.
    return std::tie(v.speed_index, v.save_percent, v.saved, v.auto_save, v.zoom, v.zoom_x, v.zoom_y,
                    v.zoom_width, v.zoom_height);
}

// The fields that a playing clip changes: drawn in the upper panel and over
// the picture only.
template <class View>
auto panel_top_fields(View& v) {
    // A field that the lower panel or the help line reads must not be added: mode stays out
    // because help_line depends on it.
    return std::tie(v.camera_ok, v.playing, v.t, v.k, v.n, v.speed_label, v.direction, v.bounce, v.in_ms,
                    v.out_ms, v.auto_state, v.clip_length_ms, v.trigger_ms, v.notice);
}

}  // namespace

// Works by elimination on a copy of next: the undrawn fields, then the upper panel's, are
// overwritten with the drawn ones, and whatever still differs needs a full drawing. If only t goes
// from 40 to 41, the first comparison of the copy fails and the second succeeds, giving top; if
// only zoom changes, the first succeeds, giving none.
ViewChange view_change(const LoopView& drawn, const LoopView& next) {
    if (next == drawn) return ViewChange::none;
    LoopView rest = next;
    undrawn_fields(rest) = undrawn_fields(drawn);
    if (rest == drawn) return ViewChange::none;
    panel_top_fields(rest) = panel_top_fields(drawn);
    return rest == drawn ? ViewChange::top : ViewChange::all;
}

void draw_panel_top(cv::Mat& canvas, const LoopView& view) {
    if (!view.notice.empty()) draw_text(canvas, view.notice, panel_x, 32, notice_text, notice_colour);
    draw_text(canvas, "VIRELUX TQ-3", panel_x, 70, title_text, title_colour);
    draw_mode(canvas, view);
    if (view.mode == Mode::playback) draw_playback_lines(canvas, view);
}

// Needs a freshly cleared canvas: the blocks differ in height, and the remains of a taller one
// would show under a shorter one.
void draw_panel_rest(cv::Mat& canvas, const LoopView& view) {
    switch (panel_block(view)) {
        case PanelBlock::port_busy: draw_port_busy(canvas, view); break;
        case PanelBlock::presenter: draw_tablet(canvas, view, true); break;
        case PanelBlock::clip: draw_clip(canvas, view); break;
        case PanelBlock::tablet: draw_tablet(canvas, view, false); break;
    }
    const std::string help = help_line(view);
    draw_text(canvas, help, 20, 790, fitted(help, help_line_text, canvas_width - 40), dim);
}
