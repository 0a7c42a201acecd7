// A file as the answer to a GET: the whole file, or the one byte range that
// the request's Range header asks for (video players on phones fetch that
// way). No state; any thread.
#ifndef WEB_FILE_ANSWER_H
#define WEB_FILE_ANSWER_H

#include <cstdint>
#include <string>

#include "platform/socket.h"

enum class ByteRange { whole, part, unsatisfiable };

// Reads a Range header's value for a file of size bytes. One range,
// "bytes=A-B", "bytes=A-" or "bytes=-N", gives part with [first, last]
// inside the file: a last position past the end, however many digits it has,
// ends at the file's end, and a suffix longer than the file is the whole
// file. A first position at or past the end, a range that ends before it
// starts and an empty suffix are unsatisfiable. No header, other units,
// several ranges or anything malformed give whole (the header is ignored).
ByteRange parse_byte_range(const std::string& value, uint64_t size, uint64_t& first, uint64_t& last);

// Sends the file at path as content_type, offered for saving as
// download_name: 200 with the whole file, 206 with the asked range, or 416.
// A saved file never changes under its name, so the answer may be kept.
// Missing or unreadable: 404.
void send_file(socket_handle s, const std::string& request_text, const std::string& path,
               const char* content_type, const std::string& download_name);

#endif
