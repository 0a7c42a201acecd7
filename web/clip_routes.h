// The saved clips over HTTP: "/clips" (the list), "/clips/NAME.avi" (the
// file), "/clips/NAME" (the player page), "/clips/NAME/times" (the frames'
// times) and "/clips/NAME/N.jpg" (frame N, 1 .. frames, straight out of the
// file). A name from the request is only ever compared with the names the
// server itself found in the clips folder; the file opened is always the
// listed one.
// Threading: any worker thread; the index cache has its own mutex.
#ifndef WEB_CLIP_ROUTES_H
#define WEB_CLIP_ROUTES_H

#include <string>

#include "platform/socket.h"

// True for a name the saver can have given: clip_YYYYMMDD_HHMMSS[_N].avi.
bool saved_clip_name(const std::string& name);

// Answers "/clips" or a path below it from the clips in folder (404 for
// anything not listed; no clips at all when folder is empty); s stays open.
void serve_clip_route(const std::string& folder, socket_handle s, const std::string& request_text,
                      const std::string& path);

#endif
