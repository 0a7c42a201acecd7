#include "diag/environment.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "diag/paths.h"
#include "diag/run_log.h"
#include "platform/adapters.h"
#include "platform/files.h"
#include "platform/sysinfo.h"

#ifndef SLATEVIEW_OPENCV_VERSION
#define SLATEVIEW_OPENCV_VERSION "?"
#endif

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

namespace {

bool file_exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// A library the process loaded is reported as the file it loaded (on Linux
// the versioned name, libVXCLIB.so.1), with its path when that is not the
// program's folder; one it did not load as the file of that name there.
void report_library(const std::string& folder, const std::string& name) {
    const std::string loaded = loaded_library_file_name(name);
    if (loaded.empty()) {
        log_line("DLL: %-20s %s", name.c_str(), file_version_text(folder + path_separator() + name).c_str());
        return;
    }
    const std::string where = directory_of(loaded) == folder ? "" : " (" + loaded + ")";
    log_line("DLL: %-20s %s%s", file_name_of(loaded).c_str(), file_version_text(loaded).c_str(),
             where.c_str());
}

// Linked statically (Windows) or from the system's folder (Linux), OpenCV
// is rarely beside the program: then the line names the version built with.
void report_opencv(const std::string& folder) {
    const std::string name = opencv_library_file_name();
    const std::string beside = folder + path_separator() + name;
    const std::string version =
        file_exists(beside) ? file_version_text(beside) : SLATEVIEW_OPENCV_VERSION " (built with)";
    log_line("DLL: %-20s %s", name.c_str(), version.c_str());
}

}  // namespace

void report_environment() {
    const OsVersion os = os_version();
    log_line("OS: %s %lu.%lu build %lu", os.name, os.major, os.minor, os.build);

    const std::string cpu = processor_name();
    const unsigned processors = std::thread::hardware_concurrency();
    const double memory_gb = static_cast<double>(total_physical_memory()) * (1.0 / 1073741824.0);
    log_line("CPU: %s / %u logical processors / memory %.1f GB", cpu.c_str(), processors, memory_gb);

    const std::string folder = executable_directory();
    for (const char* stem : {"VXCLIB", "VXCUTIL", "ZENLINK", "KORALIB"}) {
        report_library(folder, library_file_name(stem));
    }
    report_opencv(folder);

    for (const Ipv4Entry& e : query_ipv4_addresses()) {
        // The name's buffer holds 256 bytes with its terminator; a longer
        // name is cut at its last whole character that fits.
        const std::string name = fit_utf8(e.adapter_name, 255);
        const unsigned mbps = static_cast<unsigned>(e.transmit_speed / 1000000u);
        log_line("adapter: %s / %s / %u Mbps", e.address.c_str(), name.c_str(), mbps);
    }
}
