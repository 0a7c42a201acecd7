#include "platform/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>

namespace {

// The first line of a file under /sys/class/net/NAME/, or "" when unreadable
// (speed, for one, refuses to be read while a link is down).
std::string interface_value(const std::string& name, const char* item) {
    std::ifstream in("/sys/class/net/" + name + "/" + item);
    std::string line;
    if (!std::getline(in, line)) return std::string();
    return line;
}

// An address label ("eth0:1") names its device before the colon.
std::string device_of(const char* label) {
    std::string name = label;
    return name.substr(0, name.find(':'));
}

uint64_t transmit_speed(const std::string& name) {
    std::string text = interface_value(name, "speed");
    if (text.empty()) return 0;
    char* end = nullptr;
    long long mbps = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || mbps <= 0) return 0;
    return static_cast<uint64_t>(mbps) * 1000000u;
}

}  // namespace

std::vector<Ipv4Entry> query_ipv4_addresses() {
    std::vector<Ipv4Entry> entries;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return entries;

    // Adapters in the order they first appear; each one's addresses after it.
    std::vector<std::string> devices;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        std::string device = device_of(a->ifa_name);
        bool known = false;
        for (const std::string& d : devices) known = known || d == device;
        if (!known) devices.push_back(device);
    }
    for (const std::string& device : devices) {
        bool loopback = interface_value(device, "type") == "772";
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (device_of(a->ifa_name) == device && (a->ifa_flags & IFF_LOOPBACK)) loopback = true;
        }
        if (loopback || interface_value(device, "operstate") != "up") continue;
        const uint64_t speed = transmit_speed(device);
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || device_of(a->ifa_name) != device)
                continue;
            char text[64] = {0};
            const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            entries.push_back(Ipv4Entry{text, device, speed});
        }
    }
    freeifaddrs(list);
    return entries;
}
