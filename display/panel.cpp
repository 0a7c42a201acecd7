#include "display/panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/overlays.h"
#include "display/qr_code.h"
#include "display/text.h"
#include "display/timeline_strip.h"
#include "display/window.h"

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

bool keyed(const LoopView& v) { return v.control_key && !v.control_key->empty(); }

std::string address_line(const std::string& address, int port) {
    char line[96];
    std::snprintf(line, sizeof line, "http://%s:%d/", address.c_str(), port);
    return line;
}

std::string key_suffix(const LoopView& v) { return "?k=" + *v.control_key; }

// "http://host:port" of an address.
std::string origin_of(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? url : url.substr(0, slash);
}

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

void draw_playback_lines(cv::Mat& canvas, const LoopView& view) {
    // One number for one frame: both lines give the time from the request.
    const int from_request = view.t - view.trigger_ms;
    char line[64];
    std::snprintf(line, sizeof line, "t = %d ms", from_request);
    draw_text(canvas, line, panel_x, time_line_y, time_line_text, light);
    std::snprintf(line, sizeof line, "%+d ms from the request", from_request);
    draw_text(canvas, line, panel_x, request_line_y, small_text, mid);
    std::snprintf(line, sizeof line, "frame %d / %d", view.k, view.n);
    draw_text(canvas, line, panel_x, frame_line_y, panel_text, mid);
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
    if (drawn.empty()) return;
    int y = drawn.br().y;
    for (const std::string& caption : captions) {
        y += caption_step;
        fitted_text(canvas, caption, panel_x, y - 4, caption_text, mid);
    }
}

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

void draw_tablet(cv::Mat& canvas, const LoopView& view, bool with_key) {
    draw_text(canvas, with_key ? "Presenter's tablet:" : "Tablet:", panel_x, tablet_heading_y,
              heading_text, with_key ? title_colour : mid);
    int lines = 0;
    if (view.addresses) {
        for (const std::string& address : *view.addresses) {
            fitted_text(canvas, address_line(address, view.port), panel_x, 454 + 30 * lines++,
                        small_text, light);
            if (with_key) {
                // The whole keyed address does not fit the panel on one line.
                fitted_text(canvas, key_suffix(view), panel_x + 20, 454 + 30 * lines++, caption_text, light);
            }
        }
    }
    int y = draw_viewers(canvas, view, lines);
    if (!view.save_line.empty()) {
        y += 30;
        fitted_text(canvas, view.save_line, panel_x, y, small_text, light);
    }
    const std::string qr = panel_qr_text(view);
    // The address is right above the code: no caption.
    if (!qr.empty()) draw_qr_with_captions(canvas, qr, y + 14, {});
}

void draw_clip(cv::Mat& canvas, const LoopView& view) {
    const std::string& line = view.save_line.empty() ? std::string("saved") : view.save_line;
    fitted_text(canvas, line, panel_x, tablet_heading_y, small_text, light);
    draw_qr_with_captions(canvas, view.clip_page_url, tablet_heading_y + 14,
                          {"this clip on your phone", "all clips: " + origin_of(view.clip_page_url) + "/gallery"});
}

}  // namespace

const char* mode_label(const LoopView& v) {
    switch (v.mode) {
        case Mode::recording: return "REC";
        case Mode::playback: return v.playing ? "PLAY" : "PAUSE";
        case Mode::live: break;
    }
    return v.camera_ok ? "LIVE" : "NO CAMERA";
}

PanelBlock panel_block(const LoopView& view) {
    if (view.port_busy) return PanelBlock::port_busy;
    if (view.key_shown && keyed(view)) return PanelBlock::presenter;
    if (!view.clip_page_url.empty()) return PanelBlock::clip;
    return PanelBlock::tablet;
}

std::string panel_qr_text(const LoopView& view) {
    switch (panel_block(view)) {
        case PanelBlock::port_busy: return "";
        case PanelBlock::clip: return view.clip_page_url;
        case PanelBlock::presenter:
        case PanelBlock::tablet: break;
    }
    if (!view.addresses || view.addresses->empty()) return "";
    std::string text = address_line(view.addresses->front(), view.port);
    if (panel_block(view) == PanelBlock::presenter) text += key_suffix(view);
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

const cv::Rect panel_top(picture_area.br().x, 0, canvas_width - picture_area.br().x, 402);

bool same_panel_top(const LoopView& a, const LoopView& b) {
    return a.camera_ok == b.camera_ok && a.mode == b.mode && a.playing == b.playing && a.t == b.t &&
           a.k == b.k && a.n == b.n && std::strcmp(a.speed_label, b.speed_label) == 0 &&
           a.direction == b.direction && a.bounce == b.bounce && a.in_ms == b.in_ms &&
           a.out_ms == b.out_ms && a.auto_state == b.auto_state && a.clip_start_ms == b.clip_start_ms &&
           a.clip_length_ms == b.clip_length_ms && a.trigger_ms == b.trigger_ms && a.notice == b.notice;
}

bool same_panel_rest(const LoopView& a, const LoopView& b) {
    auto key = [](const LoopView& v) { return keyed(v) ? *v.control_key : std::string(); };
    return a.mode == b.mode && a.addresses == b.addresses && a.port == b.port &&
           a.port_busy == b.port_busy && a.viewer_count == b.viewer_count && key(a) == key(b) &&
           a.key_shown == b.key_shown && a.save_line == b.save_line && a.clip_page_url == b.clip_page_url;
}

void draw_panel_top(cv::Mat& canvas, const LoopView& view) {
    if (!view.notice.empty()) draw_text(canvas, view.notice, panel_x, 32, notice_text, notice_colour);
    draw_text(canvas, "VIRELUX TQ-3", panel_x, 70, title_text, title_colour);
    draw_mode(canvas, view);
    if (view.mode == Mode::playback) draw_playback_lines(canvas, view);
}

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
