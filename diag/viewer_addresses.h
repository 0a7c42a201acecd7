// The IPv4 addresses under which the tablet reaches the program.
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

#endif
