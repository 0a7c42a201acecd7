// The tablet page, compiled in from web/tablet.html.
#ifndef WEB_TABLET_PAGE_H
#define WEB_TABLET_PAGE_H

#include <cstddef>

extern const unsigned char tablet_page_bytes[];
extern const std::size_t tablet_page_size;

#endif
