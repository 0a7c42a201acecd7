// The environment report: version texts of library files, the UTF-8 cut of
// adapter names, the link-local filter, and the report's lines as a run
// writes them (the probe program in a folder of its own).
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "diag/environment.h"
#include "diag/viewer_addresses.h"
#include "diag_test_support.h"

namespace fs = std::filesystem;

namespace {

// The content is plain text, so a version reported for such a file can come only from its name.
void touch(const fs::path& p) { std::ofstream(p) << "not a real library"; }

// name -> chain of links ending in a regular file (the last element).
void make_chain(const fs::path& folder, const std::vector<std::string>& chain) {
    touch(folder / chain.back());
    // Link targets are bare names, which resolve within the link's own folder. A chain of A, B, C
    // makes the file C, then A to B, then B to C; a link may be made before its target exists. A
    // chain of one name makes no link.
    for (size_t i = 0; i + 1 < chain.size(); ++i) fs::create_symlink(chain[i + 1], folder / chain[i]);
}

TEST(FileVersionText, ReadsTheVersionFromTheVersionedNameTheFileResolvesTo) {
    TempDir folder;
    const fs::path f = folder.path;
    struct Case {
        std::vector<std::string> chain;  // asked name first
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{"libVXCLIB.so", "libVXCLIB.so.1", "libVXCLIB.so.1.0.0"}, "1.0.0.0"},
        {{"libA.so", "libA.so.4.10.0"}, "4.10.0.0"},
        {{"libB.so", "libB.so.7"}, "7.0.0.0"},
        {{"libopencv_core.so.406", "libopencv_core.so.4.6.0"}, "4.6.0.0"},
        {{"libC.so"}, "?"},                           // no version in its name
        {{"libD.so", "libD.so.1.2.3.4.5"}, "?"},      // more than four parts
        {{"libE.so", "libE.so.1.2a"}, "?"},           // not a number
        {{"libF.so", "libF.so.70000"}, "?"},          // beyond 16 bits
        {{"libG.so", "libG.so.65535.0.0.1"}, "65535.0.0.1"},
    };
    // All chains share one folder, so the file names must differ between cases: creating a link
    // over an existing name throws.
    for (const Case& c : cases) make_chain(f, c.chain);
    // The target's name carries a version, yet the expected text is "?", because no such file
    // exists.
    fs::create_symlink("libH.so.1.0", f / "libH.so");  // dangling
    for (const Case& c : cases) {
        EXPECT_EQ(file_version_text((f / c.chain[0]).string()), c.expected) << c.chain[0];
    }
    EXPECT_EQ(file_version_text((f / "libH.so").string()), "?");
    EXPECT_EQ(file_version_text((f / "libMissing.so").string()), "?");
}

TEST(FitUtf8, CutsAtTheLastWholeCharacterThatFits) {
    const std::string e_acute = "\xC3\xA9";       // 2 bytes
    const std::string kanji = "\xE6\x97\xA5";     // 3 bytes
    const std::string emoji = "\xF0\x9F\x93\xB7"; // 4 bytes
    struct Case {
        std::string text;
        size_t expected_length;
    };
    // The limit of 255 counts bytes. 254 letters and a 2-byte character make 256, and cutting at
    // 255 would split the character, so 254 remain. 86 characters of 3 bytes make 258, of which 85
    // fill the limit exactly. In the last case 251 and 4 bytes fit and only the "b" goes.
    const std::vector<Case> cases = {
        {"Ethernet 2", 10},
        {std::string(255, 'a'), 255},
        {std::string(256, 'a'), 255},
        {std::string(254, 'a') + e_acute, 254},
        {std::string(253, 'a') + e_acute, 255},
        {[&] { std::string s; for (int i = 0; i < 86; ++i) s += kanji; return s; }(), 255},
        {std::string(252, 'a') + emoji, 252},
        {std::string(251, 'a') + emoji + "b", 255},
    };
    for (const Case& c : cases) {
        std::string cut = fit_utf8(c.text, 255);
        EXPECT_EQ(cut.size(), c.expected_length);
        // The result must also be the unchanged beginning of the input, not just have the right
        // length.
        EXPECT_EQ(c.text.compare(0, cut.size(), cut), 0);
    }
}

TEST(ViewerAddresses, DropOnlyTheLinkLocalPrefix) {
    const std::vector<Ipv4Entry> entries = {
        {"192.168.10.21", "Ethernet", 1000000000}, {"169.254.7.9", "Ethernet", 1000000000},
        {"169.25.1.2", "Wi-Fi", 0},                {"10.169.254.1", "Wi-Fi", 0},
        {"192.168.10.21", "Ethernet 2", 0},        {"169.254.255.255", "Wi-Fi", 0}};
    EXPECT_EQ(viewer_addresses_of(entries),
              (std::vector<std::string>{"192.168.10.21", "169.25.1.2", "10.169.254.1", "192.168.10.21"}));
    EXPECT_TRUE(viewer_addresses_of({}).empty());
}

std::string first_model_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The value starts two characters after the colon's position, past the colon and one
        // space. The first processor's line is enough.
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "?";
}

double memory_gb() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    double kb = 0;
    in >> key >> kb;  // "MemTotal: N kB" comes first
    // Kilobytes to bytes, then divided by 2 to the power 30: 16777216 kB gives 16.0.
    return kb * 1024.0 / 1073741824.0;
}

// A log line opens with 23 characters of date and time and two spaces, so the message starts at
// 25. A shorter line gives an empty message.
std::string message_of(const std::string& line) { return line.size() > 25 ? line.substr(25) : ""; }

std::string dll_line(const std::string& name, const std::string& version) {
    std::string padded = name;
    // Names are padded to 20 characters but never cut. "libVXCLIB.so" has 12, so 8 spaces and the
    // separator follow it; "libopencv_core.so.406" has 21 and gets the separator alone.
    if (padded.size() < 20) padded += std::string(20 - padded.size(), ' ');
    return "DLL: " + padded + " " + version;
}

TEST(EnvironmentReport, LinesInOrderWithLibraryVersionsFromTheProgramFolder) {
    TempDir folder;
    const fs::path f = folder.path;
    // The copy runs from the temporary folder, so that the library files made below lie beside it
    // and its logs folder starts out absent.
    const std::string program = copy_program(DIAG_ENVIRONMENT_PROBE, folder.path);
    make_chain(f, {"libVXCLIB.so", "libVXCLIB.so.1", "libVXCLIB.so.1.0.0"});
    make_chain(f, {"libZENLINK.so", "libZENLINK.so.4.10.0"});
    // libVXCUTIL.so is deliberately not created: the report is expected to show "?" both for a
    // missing library and for one whose name has no version.
    touch(f / "libKORALIB.so");  // present, but no version in its name

    ProgramRun run = run_program({program});
    ASSERT_TRUE(run.exited && run.exit_code == 0) << run.err;
    std::vector<std::string> logs = files_like(folder.path + "/logs", "", ".log");
    ASSERT_EQ(logs.size(), 1u);
    std::vector<std::string> lines = split_lines(read_text(folder.path + "/logs/" + logs[0]));
    // Messages up to m[8] are read by index below, so a shorter log has to stop the test here.
    ASSERT_GE(lines.size(), 9u);
    std::vector<std::string> m;
    for (const std::string& line : lines) m.push_back(message_of(line));

    EXPECT_EQ(m[1], "probe start");
    utsname names{};
    uname(&names);
    unsigned long major = 0, minor = 0, patch = 0;
    // A release such as "6.8.0-45-generic" gives 6, 8 and 0; the rest is ignored, and a part that
    // is not there stays 0.
    std::sscanf(names.release, "%lu.%lu.%lu", &major, &minor, &patch);
    EXPECT_EQ(m[2], "OS: Linux " + std::to_string(major) + "." + std::to_string(minor) + " build " +
                        std::to_string(patch));
    char cpu[512];
    std::snprintf(cpu, sizeof cpu, "CPU: %s / %u logical processors / memory %.1f GB",
                  first_model_name().c_str(), std::thread::hardware_concurrency(), memory_gb());
    EXPECT_EQ(m[3], cpu);
    EXPECT_EQ(m[4], dll_line("libVXCLIB.so", "1.0.0.0"));
    // The same line written out in full, so that a mistake in dll_line's padding cannot hide by
    // appearing on both sides.
    EXPECT_EQ(m[4], "DLL: libVXCLIB.so         1.0.0.0");
    EXPECT_EQ(m[5], dll_line("libVXCUTIL.so", "?"));
    EXPECT_EQ(m[6], dll_line("libZENLINK.so", "4.10.0.0"));
    EXPECT_EQ(m[7], dll_line("libKORALIB.so", "?"));
    // OpenCV sits in the system's library folder, not beside the program:
    // the version the program was built with.
    EXPECT_EQ(m[8], dll_line("libopencv_core.so.406", SLATEVIEW_TEST_OPENCV_VERSION " (built with)"));
    // Then only adapter lines until the addresses and the end.
    size_t i = 9;
    while (i < m.size() && m[i].rfind("adapter: ", 0) == 0) ++i;
    while (i < m.size() && m[i].rfind("address: ", 0) == 0) ++i;
    ASSERT_LT(i, m.size());
    EXPECT_EQ(m[i], "probe end");
}

}  // namespace
