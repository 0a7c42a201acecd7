// The gallery page's template, compiled in from web/gallery.html; the clips
// go where it says "<!--clips-->".
#ifndef WEB_GALLERY_PAGE_H
#define WEB_GALLERY_PAGE_H

#include <cstddef>

extern const unsigned char gallery_page_bytes[];
extern const std::size_t gallery_page_size;

#endif
