// The IPv4 addresses under which the tablet reaches the program, and the
// walk over the active adapters that the environment report shares.
#ifndef DIAG_VIEWER_ADDRESSES_H
#define DIAG_VIEWER_ADDRESSES_H

#include <string>
#include <vector>

#include "platform/adapters.h"  // Ipv4Entry

// Every IPv4 address of every adapter that is up (loopback excluded), in the
// system's order, link-local ones included. Empty when the query fails.
std::vector<Ipv4Entry> active_ipv4_addresses();

// The active addresses without the link-local ones (169.254.x.y); duplicates
// stay. Taken once at start-up.
std::vector<std::string> viewer_addresses();

// The filtering step of viewer_addresses, on a given list.
std::vector<std::string> viewer_addresses_of(const std::vector<Ipv4Entry>& entries);

#endif
