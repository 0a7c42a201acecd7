/*
 * Gathers the system facts through separate Windows queries that share no state. The version and
 * memory records are zeroed and given their size before the call, because Windows uses that size
 * to tell which layout it may fill. A failed query thus leaves zeros or a placeholder, while
 * file_version reports failure by its result.
 */
#include "platform/sysinfo.h"

#include <windows.h>

#include <vector>

#ifndef SLATEVIEW_OPENCV_LIBRARY
#define SLATEVIEW_OPENCV_LIBRARY "opencv_world500.dll"
#endif

namespace {
using RtlGetVersionFunction = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
// Five 4-byte fields and 128 two-byte characters: 20 + 256 = 276. The size set in os_version
// relies on this.
static_assert(sizeof(RTL_OSVERSIONINFOW) == 276, "the plain version record, not the extended one");
static_assert(sizeof(MEMORYSTATUSEX) == 64, "the memory status record");
}  // namespace

OsVersion os_version() {
    // RtlGetVersion tells the truth where GetVersionEx is shimmed for
    // programs without a compatibility manifest.
    RTL_OSVERSIONINFOW info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = 276;
    if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
        auto rtl_get_version = reinterpret_cast<RtlGetVersionFunction>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        // If the function is not found, the zeroed fields are returned as they are.
        if (rtl_get_version) rtl_get_version(&info);
    }
    return OsVersion{"Windows", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

std::string processor_name() {
    // The "?" stands when the registry value cannot be read.
    char name[256] = "?";
    DWORD size = sizeof name;
    RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                 "ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size);
    name[sizeof name - 1] = '\0';
    return name;
}

uint64_t total_physical_memory() {
    MEMORYSTATUSEX status;
    ZeroMemory(&status, sizeof status);
    status.dwLength = 64;
    GlobalMemoryStatusEx(&status);
    return status.ullTotalPhys;
}

bool file_version(const std::string& path, unsigned parts[4]) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return false;
    std::vector<unsigned char> data(size, 0);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // fixed points into data, not to a copy, so data must live until the parts are read.
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed)
        return false;
    // The file version, not the product version.
    parts[0] = HIWORD(fixed->dwFileVersionMS);
    // Each 32-bit half holds two parts: 0x00050001 gives 5 and 1.
    parts[1] = LOWORD(fixed->dwFileVersionMS);
    parts[2] = HIWORD(fixed->dwFileVersionLS);
    parts[3] = LOWORD(fixed->dwFileVersionLS);
    return true;
}

std::string library_file_name(const std::string& stem) { return stem + ".dll"; }

std::string opencv_library_file_name() { return SLATEVIEW_OPENCV_LIBRARY; }
