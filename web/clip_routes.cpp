// Threading: every answer runs on a worker thread, several at once, and
// reads the catalog's listing, which never changes once built; nothing here
// locks.
#include "web/clip_routes.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "clips/clip_name.h"
#include "diag/viewer_addresses.h"
#include "web/clip_player_page.h"
#include "web/file_answer.h"
#include "web/gallery_page.h"
#include "web/http.h"

namespace {

// Where the gallery template takes the clips.
const std::string gallery_marker = "<!--clips-->";

std::string json_number(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return text;
}

// {"name", "frames", "bytes", "mp4", "mp4_bytes"}: the MP4 is null with 0
// bytes for a clip saved before MP4s were written beside the AVI.
std::string clip_json(const SavedClip& clip) {
    std::string json = "{\"name\":\"" + clip_file_name(clip.stem, ClipPart::avi) + "\",\"frames\":" +
                       json_number(clip.index.frames.size()) + ",\"bytes\":" + json_number(clip.avi.size);
    if (clip.mp4.exists) {
        json += ",\"mp4\":\"" + clip_file_name(clip.stem, ClipPart::mp4) +
                "\",\"mp4_bytes\":" + json_number(clip.mp4.size);
    } else {
        json += ",\"mp4\":null,\"mp4_bytes\":0";
    }
    return json + "}";
}

// The day and the time of day a clip was saved (the stamp is the PC's
// local time): "2026年1月2日", "03:04:05".
std::string day_text(const ClipStem& stem) {
    return stem.year + "年" + std::to_string(std::atoi(stem.month.c_str())) + "月" +
           std::to_string(std::atoi(stem.day.c_str())) + "日";
}

std::string time_of_day_text(const ClipStem& stem) {
    return stem.hour + ":" + stem.minute + ":" + stem.second;
}

std::string megabytes_text(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
    return text;
}

// One entry of the gallery; stems are digits, letters and '_' only, so
// nothing needs escaping.
std::string gallery_entry(const SavedClip& clip) {
    const std::string at = clip_page_path(clip.stem);
    ClipStem stem;
    parse_clip_stem(clip.stem, stem);  // the catalog lists saved stems only
    return "<li><a href=\"" + at + "\"><img src=\"" + at + "/mark.jpg\" loading=\"lazy\" alt=\"\">"
           "<span class=\"when\">" + time_of_day_text(stem) + "</span>"
           "<span class=\"day\">" + day_text(stem) + "</span>"
           "<span class=\"len\">" + std::to_string(clip.length_ms) + " ms</span>"
           "<span class=\"size\">" + megabytes_text(clip.mp4.exists ? clip.mp4.size : clip.avi.size) +
           "</span></a></li>\n";
}

}  // namespace

void serve_clip_list(const ClipShelf& shelf, socket_handle s) {
    std::string json = "[";
    for (const auto& clip : current_clips(shelf.catalog, shelf.folder)->clips) {
        if (!clip->readable) continue;
        json += (json.size() > 1 ? "," : "") + clip_json(*clip);
    }
    json += "]";
    send_response(s, "200 OK", "application/json", json.data(), json.size());
}

void serve_gallery(const ClipShelf& shelf, socket_handle s) {
    std::string entries;
    for (const auto& clip : current_clips(shelf.catalog, shelf.folder)->clips) {
        if (clip->readable) entries += gallery_entry(*clip);
    }
    if (entries.empty()) entries = "<li class=\"none\">まだ保存した動画はありません</li>\n";
    const std::string page(reinterpret_cast<const char*>(gallery_page_bytes), gallery_page_size);
    const size_t at = page.find(gallery_marker);
    const std::string body = at == std::string::npos
                                 ? page
                                 : page.substr(0, at) + entries + page.substr(at + gallery_marker.size());
    send_response(s, "200 OK", "text/html; charset=utf-8", body.data(), body.size());
}

void serve_clip_file(const ClipShelf& shelf, socket_handle s, const std::string& request_text,
                     const std::string& stem, ClipPart file) {
    const auto clip = find_clip(shelf.catalog, shelf.folder, stem);
    if (!clip || (file == ClipPart::mp4 && !clip->mp4.exists)) {
        send_not_found(s);
        return;
    }
    // From here on only the listed stem makes the path.
    const std::string name = clip_file_name(clip->stem, file);
    send_file(s, request_text, clip_path(shelf.folder, name),
              file == ClipPart::avi ? "video/x-msvideo" : "video/mp4", name);
}

void serve_clip_player(const ClipShelf& shelf, socket_handle s, const std::string& stem) {
    if (!find_clip(shelf.catalog, shelf.folder, stem)) {
        send_not_found(s);
        return;
    }
    send_response(s, "200 OK", "text/html; charset=utf-8", clip_player_page_bytes, clip_player_page_size);
}

void serve_clip_times(const ClipShelf& shelf, socket_handle s, const std::string& stem) {
    const auto clip = find_clip(shelf.catalog, shelf.folder, stem);
    if (!clip) {
        send_not_found(s);
        return;
    }
    std::string body = "[";
    for (const int64_t ms : clip_times(shelf.folder, *clip)) {
        body += (body.size() > 1 ? "," : "") + std::to_string(ms);
    }
    body += "]";
    send_response(s, "200 OK", "application/json", body.data(), body.size());
}

namespace {

void send_frame(const ClipShelf& shelf, socket_handle s, const std::shared_ptr<const SavedClip>& clip,
                uint32_t frame) {
    std::vector<uint8_t> jpeg;
    if (!clip || frame < 1 || frame > clip->index.frames.size() ||
        !read_avi_frame(clip_path(shelf.folder, clip_file_name(clip->stem, ClipPart::avi)),
                        clip->index.frames[frame - 1], jpeg)) {
        send_not_found(s);
        return;
    }
    // A saved clip never changes: the phone may keep its frames.
    const std::string head = response_head("200 OK", "image/jpeg", jpeg.size(), "", "max-age=86400");
    if (!send_all(s, head.data(), head.size())) return;
    send_all(s, jpeg.data(), jpeg.size());
}

}  // namespace

void serve_clip_frame(const ClipShelf& shelf, socket_handle s, const std::string& stem, uint32_t frame) {
    send_frame(shelf, s, find_clip(shelf.catalog, shelf.folder, stem), frame);
}

void serve_clip_mark(const ClipShelf& shelf, socket_handle s, const std::string& stem) {
    const auto clip = find_clip(shelf.catalog, shelf.folder, stem);
    send_frame(shelf, s, clip, clip ? clip->mark_frame : 0);
}
