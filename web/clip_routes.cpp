// Threading: serve_clip_route runs on the worker threads, several at once.
// The only shared data is the index cache: cache_mutex is locked only here,
// for one look-up or one insertion, never while a file is read or a socket
// written.
#include "web/clip_routes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/storage.h"
#include "web/avi_index.h"
#include "web/clip_player_page.h"
#include "web/http.h"

namespace {

const char clips_prefix[] = "/clips/";

struct SavedClip {
    std::string name;  // "clip_STAMP.avi"
    uint64_t frames = 0;
    uint64_t bytes = 0;
};

bool all_digits(const std::string& text, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Newest first: by stamp, then by the counter after it (none counts as 1).
int name_counter(const std::string& name) {
    const size_t stamp_end = 5 + 15;
    if (name[stamp_end] != '_') return 1;
    return std::atoi(name.c_str() + stamp_end + 1);
}

bool newer(const SavedClip& a, const SavedClip& b) {
    const int stamps = a.name.compare(5, 15, b.name, 5, 15);
    if (stamps != 0) return stamps > 0;
    return name_counter(a.name) > name_counter(b.name);
}

std::mutex cache_mutex;  // guards index_cache
// Saved clips never change under their name; the size tells a file put back
// under the same name apart.
std::map<std::string, AviIndex> index_cache;

uint64_t file_size_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return 0;
    return static_cast<uint64_t>(in.tellg());
}

bool clip_index(const std::string& path, AviIndex& index) {
    const uint64_t size = file_size_of(path);
    {
        std::lock_guard<std::mutex> lock(cache_mutex);
        auto found = index_cache.find(path);
        if (found != index_cache.end() && found->second.file_size == size) {
            index = found->second;
            return true;
        }
    }
    if (read_avi_index(path, index) != 0 || index.frames.empty()) return false;
    std::lock_guard<std::mutex> lock(cache_mutex);
    index_cache[path] = index;
    return true;
}

// The value of a header (name given in lower case), or empty.
std::string header_value(const std::string& request_text, const char* name) {
    std::string lower = request_text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string key = std::string("\r\n") + name + ":";
    size_t at = lower.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    const size_t end = request_text.find("\r\n", at);
    std::string value = request_text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return value;
}

enum class RangeKind { whole, part, unsatisfiable };

// One "bytes=A-B", "bytes=A-" or "bytes=-N" range; anything else (several
// ranges, other units) is answered with the whole file.
RangeKind parse_range(const std::string& value, uint64_t size, uint64_t& first, uint64_t& last) {
    if (value.compare(0, 6, "bytes=") != 0 || value.find(',') != std::string::npos) {
        return RangeKind::whole;
    }
    const std::string spec = value.substr(6);
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return RangeKind::whole;
    const bool has_first = all_digits(spec, 0, dash);
    const bool has_last = all_digits(spec, dash + 1, spec.size());
    if ((!has_first && dash != 0) || (!has_last && dash + 1 != spec.size())) return RangeKind::whole;
    if (dash > 18 || spec.size() - dash - 1 > 18) return RangeKind::unsatisfiable;
    if (has_first) {
        first = std::stoull(spec.substr(0, dash));
        last = has_last ? std::stoull(spec.substr(dash + 1)) : size - 1;
        if (first >= size || last < first) return RangeKind::unsatisfiable;
        last = std::min(last, size - 1);
        return RangeKind::part;
    }
    if (!has_last) return RangeKind::whole;
    const uint64_t suffix = std::stoull(spec.substr(dash + 1));
    if (suffix == 0 || size == 0) return RangeKind::unsatisfiable;
    first = suffix >= size ? 0 : size - suffix;
    last = size - 1;
    return RangeKind::part;
}

void send_file_part(socket_handle s, const std::string& path, uint64_t first, uint64_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(first));
    std::vector<char> buffer(65536);
    while (count > 0 && in) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
        in.read(buffer.data(), static_cast<std::streamsize>(chunk));
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0 || !send_all(s, buffer.data(), got)) return;
        count -= got;
    }
}

void serve_download(socket_handle s, const std::string& request_text, const std::string& path,
                    const SavedClip& clip) {
    const uint64_t size = file_size_of(path);
    uint64_t first = 0, last = size == 0 ? 0 : size - 1;
    const RangeKind kind = parse_range(header_value(request_text, "range"), size, first, last);
    char header[512];
    int n = 0;
    if (kind == RangeKind::unsatisfiable) {
        n = std::snprintf(header, sizeof header,
                          "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%llu\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n",
                          static_cast<unsigned long long>(size));
        send_all(s, header, static_cast<size_t>(n));
        return;
    }
    const uint64_t count = size == 0 ? 0 : last - first + 1;
    char range_line[128] = "";
    if (kind == RangeKind::part) {
        std::snprintf(range_line, sizeof range_line, "Content-Range: bytes %llu-%llu/%llu\r\n",
                      static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
                      static_cast<unsigned long long>(size));
    }
    n = std::snprintf(header, sizeof header,
                      "HTTP/1.1 %s\r\nContent-Type: video/x-msvideo\r\nContent-Length: %llu\r\n"
                      "Content-Disposition: attachment; filename=\"%s\"\r\nAccept-Ranges: bytes\r\n"
                      "%sConnection: close\r\n\r\n",
                      kind == RangeKind::part ? "206 Partial Content" : "200 OK",
                      static_cast<unsigned long long>(count), clip.name.c_str(), range_line);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof header) return;
    if (!send_all(s, header, static_cast<size_t>(n))) return;
    send_file_part(s, path, first, count);
}

void serve_frame(socket_handle s, const std::string& path, const std::string& number) {
    AviIndex index;
    if (number.size() > 9 || !all_digits(number, 0, number.size()) || !clip_index(path, index)) {
        send_not_found(s);
        return;
    }
    const unsigned long n = std::stoul(number);
    if (n < 1 || n > index.frames.size()) {
        send_not_found(s);
        return;
    }
    std::vector<uint8_t> jpeg;
    if (!read_avi_frame(path, index.frames[n - 1], jpeg)) {
        send_not_found(s);
        return;
    }
    char header[256];
    // A saved clip never changes: the phone may keep its frames.
    const int size = std::snprintf(header, sizeof header,
                                   "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\n"
                                   "Cache-Control: max-age=86400\r\nConnection: close\r\n\r\n",
                                   jpeg.size());
    if (!send_all(s, header, static_cast<size_t>(size))) return;
    send_all(s, jpeg.data(), jpeg.size());
}

// The times file the saver writes beside the clip, one whole number of
// milliseconds a line; without one, frame k is at k - 1 ms.
void serve_times(socket_handle s, const std::string& folder, const SavedClip& clip) {
    const std::string times_path =
        folder + path_separator() + clip.name.substr(0, clip.name.size() - 4) + ".times";
    std::string body = "[";
    std::ifstream in(times_path);
    uint64_t count = 0;
    long long value = 0;
    while (count < clip.frames && in >> value) {
        body += (count ? "," : "") + std::to_string(value);
        ++count;
    }
    for (; count < clip.frames; ++count) body += (count ? "," : "") + std::to_string(count);
    body += "]";
    send_response(s, "200 OK", "application/json", body.data(), body.size());
}

// The readable saved clips in the folder, newest first.
std::vector<SavedClip> list_saved_clips(const std::string& folder) {
    std::vector<SavedClip> clips;
    if (folder.empty()) return clips;
    for (const std::string& name : list_folder(folder)) {
        if (!saved_clip_name(name)) continue;
        AviIndex index;
        if (!clip_index(folder + path_separator() + name, index)) continue;
        clips.push_back(SavedClip{name, index.frames.size(), index.file_size});
    }
    std::sort(clips.begin(), clips.end(), newer);
    return clips;
}

// JSON array of name, frames and bytes.
std::string saved_clips_json(const std::vector<SavedClip>& clips) {
    std::string json = "[";
    for (size_t i = 0; i < clips.size(); ++i) {
        char entry[128];
        std::snprintf(entry, sizeof entry, "%s{\"name\":\"%s\",\"frames\":%llu,\"bytes\":%llu}",
                      i ? "," : "", clips[i].name.c_str(),
                      static_cast<unsigned long long>(clips[i].frames),
                      static_cast<unsigned long long>(clips[i].bytes));
        json += entry;
    }
    return json + "]";
}

}  // namespace

bool saved_clip_name(const std::string& name) {
    // clip_ + 8 digits + _ + 6 digits [+ _ + 1..4 digits] + .avi
    if (name.size() < 24 || name.size() > 29) return false;
    if (name.compare(0, 5, "clip_") != 0 || name.compare(name.size() - 4, 4, ".avi") != 0) return false;
    if (!all_digits(name, 5, 13) || name[13] != '_' || !all_digits(name, 14, 20)) return false;
    if (name.size() == 24) return true;
    return name[20] == '_' && all_digits(name, 21, name.size() - 4);
}

void serve_clip_route(const std::string& folder, socket_handle s, const std::string& request_text,
                      const std::string& path) {
    const std::vector<SavedClip> clips = list_saved_clips(folder);
    if (path == "/clips") {
        const std::string json = saved_clips_json(clips);
        send_response(s, "200 OK", "application/json", json.data(), json.size());
        return;
    }
    // "NAME.avi", "NAME", "NAME/times" or "NAME/N.jpg", NAME without ".avi".
    const std::string rest = path.substr(sizeof clips_prefix - 1);
    const size_t slash = rest.find('/');
    const std::string head = rest.substr(0, slash);
    const std::string tail = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    const bool download = slash == std::string::npos && head.size() > 4 &&
                          head.compare(head.size() - 4, 4, ".avi") == 0;
    const std::string wanted = download ? head : head + ".avi";
    const auto clip = std::find_if(clips.begin(), clips.end(),
                                   [&](const SavedClip& c) { return c.name == wanted; });
    if (clip == clips.end()) {
        send_not_found(s);
        return;
    }
    // From here on only the listed name makes the path.
    const std::string file = folder + path_separator() + clip->name;
    if (download) {
        serve_download(s, request_text, file, *clip);
    } else if (slash == std::string::npos) {
        send_response(s, "200 OK", "text/html; charset=utf-8", clip_player_page_bytes,
                      clip_player_page_size);
    } else if (tail == "times") {
        serve_times(s, folder, *clip);
    } else if (tail.size() > 4 && tail.compare(tail.size() - 4, 4, ".jpg") == 0) {
        serve_frame(s, file, tail.substr(0, tail.size() - 4));
    } else {
        send_not_found(s);
    }
}
