// The IPv4 addresses under which the tablet reaches the program, and the
// web addresses made of them, as the log, the window and its QR codes give
// them.
#ifndef DIAG_VIEWER_ADDRESSES_H
#define DIAG_VIEWER_ADDRESSES_H

#include <string>
#include <vector>

#include "platform/adapters.h"  // Ipv4Entry

// The active adapters' addresses (query_ipv4_addresses) without the
// link-local ones (169.254.x.y); duplicates stay. Taken once at start-up.
std::vector<std::string> viewer_addresses();

// The filtering step of viewer_addresses, on a given list.
std::vector<std::string> viewer_addresses_of(const std::vector<Ipv4Entry>& entries);

// The first address, or "localhost" without any (or without a list).
std::string first_viewer_host(const std::vector<std::string>* addresses);

// "http://HOST:PORT/", the tablet's page.
std::string tablet_url(const std::string& host, int port);

// "?k=KEY": the presenter's tablet address is the tablet's page with it.
std::string key_query(const std::string& key);

// "/clips/STEM", a saved clip's player page on the server.
std::string clip_page_path(const std::string& stem);

// "http://HOST:PORT/clips/STEM", the same from another device.
std::string clip_page_url(const std::string& host, int port, const std::string& stem);

// "http://HOST:PORT/gallery", the page of all saved clips.
std::string gallery_url(const std::string& host, int port);

#endif
