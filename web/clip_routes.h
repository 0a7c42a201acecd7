// The saved clips over HTTP: "/clips" (the list), "/clips/NAME.avi" (the
// file), "/clips/NAME" (the player page), "/clips/NAME/times" (the frames'
// times) and "/clips/NAME/N.jpg" (frame N, 1 .. frames, straight out of the
// file). A name from the request is only ever compared with the names the
// server itself found in the clips folder; the file opened is always the
// listed one.
// Threading: any connection thread; the index cache has its own mutex.
#ifndef WEB_CLIP_ROUTES_H
#define WEB_CLIP_ROUTES_H

#include <cstdint>
#include <string>
#include <vector>

#include "web/hub.h"

struct SavedClip {
    std::string name;  // "clip_STAMP.avi"
    uint64_t frames = 0;
    uint64_t bytes = 0;
};

// True for a name the saver can have given: clip_YYYYMMDD_HHMMSS[_N].avi.
bool saved_clip_name(const std::string& name);

// The readable saved clips in the folder, newest first.
std::vector<SavedClip> list_saved_clips(const std::string& folder);

// JSON array of name, frames and bytes.
std::string saved_clips_json(const std::vector<SavedClip>& clips);

// True for "/clips" and every path below it.
bool is_clip_path(const std::string& path);

// Answers one clip route (404 for anything not listed); s stays open.
void serve_clip_route(WebHub& hub, socket_handle s, const std::string& request_text,
                      const std::string& path);

#endif
