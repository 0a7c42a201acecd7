// The computer's IPv4 addresses on network adapters that are up.
#ifndef PLATFORM_ADAPTERS_H
#define PLATFORM_ADAPTERS_H

#include <cstdint>
#include <string>
#include <vector>

struct Ipv4Entry {
    std::string address;       // dotted decimal, at most 15 characters
    std::string adapter_name;  // the adapter's friendly name in UTF-8, whole
    uint64_t transmit_speed;   // bits per second; 0 when unknown
};

// One entry per unicast IPv4 address of every adapter that is up and not a
// loopback, adapters in the system's order, addresses in the adapter's order.
// Empty when the query fails.
std::vector<Ipv4Entry> query_ipv4_addresses();

#endif
