#include "diag/viewer_addresses.h"

std::vector<std::string> viewer_addresses_of(const std::vector<Ipv4Entry>& entries) {
    std::vector<std::string> addresses;
    for (const Ipv4Entry& e : entries) {
        // A link-local address means no DHCP answer: no tablet can reach it.
        if (e.address.compare(0, 8, "169.254.") == 0) continue;
        addresses.push_back(e.address);
    }
    return addresses;
}

std::vector<std::string> viewer_addresses() { return viewer_addresses_of(query_ipv4_addresses()); }
