/*
 * Answers a GET with a file from disk, whole or cut to one byte range. send_file opens the file to
 * learn its size, passes the request's Range value and that size to parse_byte_range, and lets the
 * result choose between 200, 206 and 416. The parser sets its two positions only when it returns
 * part, so they mean nothing for the other results. The head goes out first, then the body in
 * blocks, so a large file is never held in memory whole.
 */
#include "web/file_answer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include "web/http.h"

namespace {

// The digits in [from, to) as a number that stops growing at the largest
// value: only its comparison with the file's size matters.
bool read_position(const std::string& text, size_t from, size_t to, uint64_t& value) {
    // An empty span gives false just as a non-digit does; parse_byte_range tells the two apart by
    // where the dash stands.
    if (from >= to) return false;
    value = 0;
    for (size_t i = from; i < to; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) return false;
        const uint64_t digit = c - '0';
        // Tests before multiplying, so the sum cannot wrap round to a small, wrongly valid
        // position. Once at UINT64_MAX the value stays there, whatever digits follow.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return true;
}

// Only text is folded to lower case, so lower must already be lower case. The whole text has to
// match, not just its beginning.
bool same_letters(const std::string& text, const char* lower) {
    size_t i = 0;
    for (; lower[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    }
    return i == text.size();
}

std::string trimmed(const std::string& text) {
    size_t first = 0, end = text.size();
    while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (end > first && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(first, end - first);
}

}  // namespace

ByteRange parse_byte_range(const std::string& value, uint64_t size, uint64_t& first, uint64_t& last) {
    const size_t equals = value.find('=');
    if (equals == std::string::npos || !same_letters(trimmed(value.substr(0, equals)), "bytes")) {
        return ByteRange::whole;
    }
    const std::string spec = trimmed(value.substr(equals + 1));
    if (spec.find(',') != std::string::npos) return ByteRange::whole;
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return ByteRange::whole;
    uint64_t a = 0, b = 0;
    const bool has_first = read_position(spec, 0, dash, a);
    const bool has_last = read_position(spec, dash + 1, spec.size(), b);
    // A missing number is allowed only where its side of the dash is empty. "x-5" has its dash at
    // 1 but no first number, so it is malformed, while "-5" has its dash at 0 and goes on as a
    // suffix.
    if ((!has_first && dash != 0) || (!has_last && dash + 1 != spec.size())) return ByteRange::whole;
    if (has_first) {
        if (has_last && b < a) return ByteRange::unsatisfiable;
        // This also catches every first position in an empty file, so size - 1 below cannot wrap.
        if (a >= size) return ByteRange::unsatisfiable;
        first = a;
        last = has_last ? std::min(b, size - 1) : size - 1;
        return ByteRange::part;
    }
    if (!has_last) return ByteRange::whole;  // "bytes=-"
    if (b == 0 || size == 0) return ByteRange::unsatisfiable;
    // A suffix counts back from the end: with size 1000 and "-200", first is 800 and last is 999.
    first = b >= size ? 0 : size - b;
    last = size - 1;
    return ByteRange::part;
}

void send_file(socket_handle s, const std::string& request_text, const std::string& path,
               const char* content_type, const std::string& download_name) {
    // Opening at the end makes tellg give the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        send_not_found(s);
        return;
    }
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    uint64_t first = 0, last = 0;
    const ByteRange range = parse_byte_range(request_header(request_text, "range"), size, first, last);
    char numbers[80];
    if (range == ByteRange::unsatisfiable) {
        std::snprintf(numbers, sizeof numbers, "bytes */%llu", static_cast<unsigned long long>(size));
        const std::string head = response_head("416 Range Not Satisfiable", "text/plain", 0,
                                               header_line("Content-Range", numbers));
        send_all(s, head.data(), head.size());
        return;
    }
    std::string extra = header_line("Content-Disposition", "attachment; filename=\"" + download_name + "\"");
    extra += header_line("Accept-Ranges", "bytes");
    uint64_t count = size;
    if (range == ByteRange::part) {
        std::snprintf(numbers, sizeof numbers, "bytes %llu-%llu/%llu", static_cast<unsigned long long>(first),
                      static_cast<unsigned long long>(last), static_cast<unsigned long long>(size));
        extra += header_line("Content-Range", numbers);
        // Both ends are included: 0-499 is 500 bytes.
        count = last - first + 1;
    }
    const std::string head = response_head(range == ByteRange::part ? "206 Partial Content" : "200 OK",
                                           content_type, count, extra, "max-age=86400");
    if (!send_all(s, head.data(), head.size())) return;
    // The stream still stands at the end from opening, so this seek is needed for the whole file
    // too, where first is 0.
    in.seekg(static_cast<std::streamoff>(first));
    std::vector<char> buffer(65536);
    while (count > 0 && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<uint64_t>(count, buffer.size())));
        // The last read may come up short and put the stream in a failed state, but gcount still
        // tells how many bytes arrived, and those are sent before the loop ends.
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0 || !send_all(s, buffer.data(), got)) return;
        count -= got;
    }
}
