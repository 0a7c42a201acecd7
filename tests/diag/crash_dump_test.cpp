// Crash dumps for real: each case runs the crash child in its own folder (the
// logs folder sits beside the executable), lets it die, and reads what it left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>

#include "diag_test_support.h"
#include "minidump_reader.h"

namespace {

struct CrashCase {
    const char* kind;
    int signal;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.kind; }

// What a crash left behind.
struct CrashOutcome {
    ProgramRun run;
    std::vector<std::string> dumps;     // names in logs/
    std::vector<std::string> log_lines; // of the one run log
    std::string logs;                   // the logs folder
    time_t started = 0;
    time_t ended = 0;
};

CrashOutcome crash_in_folder(const std::string& folder, const std::string& kind,
                             const std::string& mode = "") {
    CrashOutcome o;
    std::string program = copy_program(DIAG_CRASH_CHILD, folder);
    o.logs = folder + "/logs";
    o.started = std::time(nullptr);
    std::vector<std::string> argv{program, kind};
    if (!mode.empty()) argv.push_back(mode);
    // The address sanitizer gives every thread it sees start an alternate
    // stack of its own; without that, only the program's preparation counts.
    o.run = run_program(argv, 120.0, {"ASAN_OPTIONS=use_sigaltstack=0"});
    o.ended = std::time(nullptr);
    o.dumps = files_like(o.logs, "crash_", ".dmp");
    std::vector<std::string> logs = files_like(o.logs, "", ".log");
    if (logs.size() == 1) o.log_lines = split_lines(read_text(o.logs + "/" + logs[0]));
    return o;
}

// The dump's name carries the local time of the crash, to the second.
bool stamped_within(const std::string& name, time_t from, time_t to) {
    for (time_t t = from; t <= to; ++t) {
        tm local{};
        localtime_r(&t, &local);
        char expected[64];
        std::strftime(expected, sizeof expected, "crash_%Y%m%d_%H%M%S.dmp", &local);
        if (name == expected) return true;
    }
    return false;
}

bool inside_module(const Minidump& d, uint64_t address) {
    for (const DumpModule& m : d.modules) {
        if (address >= m.base && address < m.base + m.size) return true;
    }
    return false;
}

bool inside_memory(const Minidump& d, uint64_t address) {
    for (const DumpMemory& m : d.memory) {
        if (address >= m.start && address < m.start + m.size) return true;
    }
    return false;
}

const std::regex crash_line(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  CRASH: exception 0x([0-9A-F]{8}) at ([0-9A-F]{16}), thread (\d+), dump (.+)$)");

class CrashTable : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashTable, LeavesOneReadableDumpAndTheCrashLine) {
    const CrashCase c = GetParam();
    TempDir folder;
    CrashOutcome o = crash_in_folder(folder.path, c.kind);

    ASSERT_FALSE(o.run.timed_out);
    EXPECT_FALSE(o.run.exited) << "exit code " << o.run.exit_code << "\n" << o.run.err;
    EXPECT_EQ(o.run.signal, c.signal) << o.run.err;

    ASSERT_EQ(o.dumps.size(), 1u);
    EXPECT_TRUE(stamped_within(o.dumps[0], o.started, o.ended)) << o.dumps[0];
    const std::string dump_path = o.logs + "/" + o.dumps[0];

    Minidump d = parse_minidump(read_bytes(dump_path));
    ASSERT_EQ(d.error, "");
    std::set<uint32_t> types;
    for (const DumpStream& s : d.streams) types.insert(s.type);
    for (uint32_t wanted : {3u, 4u, 5u, 6u, 7u, 0x47670004u, 0x47670009u}) {
        EXPECT_EQ(types.count(wanted), 1u) << "stream " << std::hex << wanted;
    }
    EXPECT_EQ(d.architecture, 9);
    EXPECT_EQ(d.platform, 0x8201u);
    ASSERT_EQ(d.threads.size(), 1u);
    EXPECT_TRUE(d.context_flags == 0x0010000Bu || d.context_flags == 0x0010000Fu)
        << std::hex << d.context_flags;
    EXPECT_EQ(d.exception_code, static_cast<uint32_t>(c.signal));
    EXPECT_EQ(d.exception_thread, d.threads[0].id);
    EXPECT_EQ(d.exception_context_rva, d.threads[0].context_rva);
    EXPECT_EQ(d.exception_context_size, 1232u);
    EXPECT_TRUE(inside_module(d, d.rip)) << std::hex << d.rip;
    const bool overflow = std::string(c.kind) == "stack_overflow" || std::string(c.kind) == "camera_thread";
    if (overflow && !inside_memory(d, d.rsp)) {
        // The overflowing frame may have moved the stack pointer into the
        // guard gap, which has no memory to dump: the stack range then starts
        // at the lowest page of the stack, just above it.
        ASSERT_FALSE(d.memory.empty());
        EXPECT_GT(d.memory[0].start, d.rsp);
        EXPECT_LE(d.memory[0].start - d.rsp, 4096u) << std::hex << d.rsp;
    } else {
        EXPECT_TRUE(inside_memory(d, d.rsp)) << std::hex << d.rsp;
    }
    // The thread's stack is one of the memory ranges, not a copy of its own.
    ASSERT_FALSE(d.memory.empty());
    EXPECT_EQ(d.memory[0].rva, d.threads[0].stack.rva);

    // Modules: each file once, never overlapping, the program with its build id.
    std::set<std::string> names;
    bool found_program = false;
    for (size_t i = 0; i < d.modules.size(); ++i) {
        const DumpModule& m = d.modules[i];
        EXPECT_TRUE(names.insert(m.name).second) << "twice: " << m.name;
        if (i + 1 < d.modules.size()) {
            EXPECT_LE(m.base + m.size, d.modules[i + 1].base) << m.name;
        }
        if (std::filesystem::path(m.name).filename() == "diag_crash_child") {
            found_program = true;
            EXPECT_EQ(m.cv_signature, 0x4270454Cu);
            EXPECT_GE(m.build_id.size(), 16u);
        }
    }
    EXPECT_TRUE(found_program);
    EXPECT_NE(d.proc_status.find("Pid:"), std::string::npos);
    EXPECT_NE(d.maps.find("diag_crash_child"), std::string::npos);

    // The CRASH line ends the log, agrees with the dump, and is not on the console.
    ASSERT_GE(o.log_lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(o.log_lines.back(), m, crash_line)) << o.log_lines.back();
    EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), static_cast<unsigned long>(c.signal));
    EXPECT_EQ(std::stoull(m[2].str(), nullptr, 16), d.rip);
    EXPECT_EQ(std::stoul(m[3].str()), d.threads[0].id);
    EXPECT_EQ(m[4].str(), dump_path);
    EXPECT_NE(o.run.out.find("crash child: "), std::string::npos);
    EXPECT_EQ(o.run.out.find("CRASH"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashTable,
                         ::testing::Values(CrashCase{"null_write", SIGSEGV},
                                           CrashCase{"divide_by_zero", SIGFPE},
                                           CrashCase{"illegal_instruction", SIGILL},
                                           CrashCase{"abort", SIGABRT},
                                           CrashCase{"unhandled_exception", SIGABRT},
                                           CrashCase{"connection_thread", SIGSEGV},
                                           CrashCase{"stack_overflow", SIGSEGV},
                                           CrashCase{"camera_thread", SIGSEGV}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                             return std::string(info.param.kind);
                         });

TEST(CrashDump, UnwritableLogsFolderLineNamesAMissingDump) {
    TempDir folder;
    chmod(folder.path.c_str(), 0755);  // the child may drop root and must still reach it
    CrashOutcome o = crash_in_folder(folder.path, "null_write", "unwritable");
    EXPECT_EQ(o.run.signal, SIGSEGV) << o.run.err;
    EXPECT_TRUE(o.dumps.empty());
    ASSERT_FALSE(o.log_lines.empty());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(o.log_lines.back(), m, crash_line)) << o.log_lines.back();
    EXPECT_EQ(m[4].str().rfind(o.logs + "/crash_", 0), 0u) << m[4].str();
    EXPECT_FALSE(std::filesystem::exists(m[4].str()));
}

TEST(CrashDump, AfterTheLogClosedTheDumpIsWrittenAndNoLine) {
    TempDir folder;
    CrashOutcome o = crash_in_folder(folder.path, "null_write", "closed");
    EXPECT_EQ(o.run.signal, SIGSEGV) << o.run.err;
    ASSERT_EQ(o.dumps.size(), 1u);
    EXPECT_EQ(parse_minidump(read_bytes(o.logs + "/" + o.dumps[0])).error, "");
    ASSERT_FALSE(o.log_lines.empty());
    EXPECT_NE(o.log_lines.back().find("crash child: null_write closed"), std::string::npos);
    for (const std::string& line : o.log_lines) EXPECT_EQ(line.find("CRASH"), std::string::npos);
    EXPECT_EQ(o.run.out.find("CRASH"), std::string::npos);
}

struct DebuggerCase {
    const char* kind;
    const char* function;
};

void PrintTo(const DebuggerCase& c, std::ostream* os) { *os << c.kind; }

class DumpInDebugger : public ::testing::TestWithParam<DebuggerCase> {};

TEST_P(DumpInDebugger, BacktraceNamesTheCrashingFunction) {
    if (!std::filesystem::exists("/usr/bin/lldb")) GTEST_SKIP() << "lldb is not installed";
    TempDir folder;
    CrashOutcome o = crash_in_folder(folder.path, GetParam().kind);
    ASSERT_EQ(o.dumps.size(), 1u);
    ProgramRun lldb =
        run_program({"/usr/bin/lldb", "-b", "-c", o.logs + "/" + o.dumps[0], "-o", "bt"}, 240.0);
    ASSERT_FALSE(lldb.timed_out);
    // The first frame is the function that faulted, inside the program.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lldb.out, m, std::regex(R"(\* frame #0: 0x[0-9a-f]+ ([^\n]*))")))
        << lldb.out << lldb.err;
    EXPECT_NE(m[1].str().find(GetParam().function), std::string::npos) << m[1].str();
    EXPECT_NE(lldb.out.find("stop reason = signal SIGSEGV"), std::string::npos) << lldb.out;
    if (std::string(GetParam().kind) == "camera_thread") {
        // The overflow struck inside the frame callback (or what it calls),
        // below the frames that ate the stack.
        EXPECT_NE(lldb.out.find("on_frame"), std::string::npos) << lldb.out;
        EXPECT_NE(lldb.out.find("frame_at_stack_end"), std::string::npos) << lldb.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Lldb, DumpInDebugger,
                         ::testing::Values(DebuggerCase{"null_write", "crash_by_null_write"},
                                           DebuggerCase{"connection_thread", "crash_by_null_write"},
                                           DebuggerCase{"stack_overflow", "crash_by_overflow"},
                                           DebuggerCase{"camera_thread", ""}),
                         [](const ::testing::TestParamInfo<DebuggerCase>& info) {
                             return std::string(info.param.kind);
                         });

}  // namespace
