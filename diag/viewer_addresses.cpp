/*
 * Filters the adapters' addresses down to those a tablet can use and builds web addresses from a
 * host, a port and a path. The filter keeps the adapters' order, so that order decides which host
 * comes first. Hosts, keys and stems are joined in as they are, without URL escaping, so they must
 * already be fit for a URL.
 */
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

std::string first_viewer_host(const std::vector<std::string>* addresses) {
    // Covers a null list as well as an empty one; localhost reaches the program only from the same
    // machine.
    return addresses && !addresses->empty() ? addresses->front() : "localhost";
}

namespace {

std::string origin(const std::string& host, int port) {
    return "http://" + host + ":" + std::to_string(port);
}

}  // namespace

std::string tablet_url(const std::string& host, int port) { return origin(host, port) + "/"; }

std::string key_query(const std::string& key) { return "?k=" + key; }

std::string clip_page_path(const std::string& stem) { return "/clips/" + stem; }

std::string clip_page_url(const std::string& host, int port, const std::string& stem) {
    return origin(host, port) + clip_page_path(stem);
}

std::string gallery_url(const std::string& host, int port) { return origin(host, port) + "/gallery"; }
