// The saved clips over HTTP, one answer per route of web/routes.cpp:
// "/clips" (the list as JSON), "/gallery" (the list as a page),
// "/clips/STEM.avi" and "/clips/STEM.mp4" (the files), "/clips/STEM" (the
// player page), "/clips/STEM/times" (the frames' times), "/clips/STEM/N.jpg"
// (frame N, 1 .. frames, straight out of the AVI) and "/clips/STEM/mark.jpg"
// (the frame at the request). A stem from the request is only ever compared
// with the clips the catalog found in the clips folder; the file opened is
// always the listed one. Anything not listed is 404.
// Threading: the threads the server gives answers that may take long, several
// at once; the catalog guards itself.
#ifndef WEB_CLIP_ROUTES_H
#define WEB_CLIP_ROUTES_H

#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "clips/clip_catalog.h"

// The saved clips in one folder (empty: none), as the routes see them.
struct ClipShelf {
    ClipCatalog& catalog;
    const std::string& folder;
};

void serve_clip_list(const ClipShelf& shelf, socket_handle s);
void serve_gallery(const ClipShelf& shelf, socket_handle s);
// file: avi or mp4.
void serve_clip_file(const ClipShelf& shelf, socket_handle s, const std::string& request_text,
                     const std::string& stem, ClipPart file);
void serve_clip_player(const ClipShelf& shelf, socket_handle s, const std::string& stem);
void serve_clip_times(const ClipShelf& shelf, socket_handle s, const std::string& stem);
// frame 1 .. frames.
void serve_clip_frame(const ClipShelf& shelf, socket_handle s, const std::string& stem, uint32_t frame);
// The frame at the request: the gallery's thumbnail.
void serve_clip_mark(const ClipShelf& shelf, socket_handle s, const std::string& stem);

#endif
