// The clip player page, compiled in from web/clip_player.html.
#ifndef WEB_CLIP_PLAYER_PAGE_H
#define WEB_CLIP_PLAYER_PAGE_H

#include <cstddef>

extern const unsigned char clip_player_page_bytes[];
extern const std::size_t clip_player_page_size;

#endif
