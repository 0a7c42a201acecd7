#include "diag/environment.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "diag/paths.h"
#include "diag/run_log.h"
#include "platform/adapters.h"
#include "platform/files.h"
#include "platform/sysinfo.h"

std::string file_version_text(const std::string& path) {
    unsigned parts[4];
    if (!file_version(path, parts)) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    return text;
}

std::string fit_utf8(const std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t cut = max_bytes;
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

void report_environment() {
    const OsVersion os = os_version();
    log_line("OS: %s %lu.%lu build %lu", os.name, os.major, os.minor, os.build);

    const std::string cpu = processor_name();
    const unsigned processors = std::thread::hardware_concurrency();
    const double memory_gb = static_cast<double>(total_physical_memory()) * (1.0 / 1073741824.0);
    log_line("CPU: %s / %u logical processors / memory %.1f GB", cpu.c_str(), processors, memory_gb);

    const std::vector<std::string> libraries = {
        library_file_name("VXCLIB"), library_file_name("VXCUTIL"), library_file_name("ZENLINK"),
        library_file_name("KORALIB"), opencv_library_file_name()};
    const std::string folder = executable_directory();
    for (const std::string& name : libraries) {
        const std::string version = file_version_text(folder + path_separator() + name);
        log_line("DLL: %-20s %s", name.c_str(), version.c_str());
    }

    for (const Ipv4Entry& e : query_ipv4_addresses()) {
        // The name's buffer holds 256 bytes with its terminator; a longer
        // name is cut at its last whole character that fits.
        const std::string name = fit_utf8(e.adapter_name, 255);
        const unsigned mbps = static_cast<unsigned>(e.transmit_speed / 1000000u);
        log_line("adapter: %s / %s / %u Mbps", e.address.c_str(), name.c_str(), mbps);
    }
}
