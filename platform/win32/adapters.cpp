#include "platform/adapters.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

namespace {

// The friendly name in UTF-8: into the 256-byte buffer as a rule; a name
// that does not fit is converted whole (the report cuts it to its buffer).
std::string utf8_name(const wchar_t* name) {
    char buffer[256];
    ZeroMemory(buffer, sizeof buffer);
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, buffer, sizeof buffer, nullptr, nullptr) > 0)
        return buffer;
    int size = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::vector<char> whole(static_cast<size_t>(size), 0);
    WideCharToMultiByte(CP_UTF8, 0, name, -1, whole.data(), size, nullptr, nullptr);
    return std::string(whole.data());
}

}  // namespace

std::vector<Ipv4Entry> query_ipv4_addresses() {
    std::vector<Ipv4Entry> entries;
    // One fixed, zeroed 32 KiB buffer and one call: more adapter data than
    // that is a failed query. 8-byte units keep the records aligned.
    std::vector<unsigned long long> buffer(32768 / sizeof(unsigned long long), 0);
    ULONG size = 32768;
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    if (GetAdaptersAddresses(AF_INET, flags, nullptr, adapters, &size) != NO_ERROR) return entries;
    for (IP_ADAPTER_ADDRESSES* a = adapters; a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            char text[64];
            ZeroMemory(text, sizeof text);
            const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            entries.push_back(Ipv4Entry{text, utf8_name(a->FriendlyName), a->TransmitLinkSpeed});
        }
    }
    return entries;
}
