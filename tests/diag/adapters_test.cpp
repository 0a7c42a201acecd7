// Adapters for real: a network namespace of the test's own, with veth pairs
// whose far ends sit in a second namespace, and the real program run inside it
// for half a second under an Xvfb of its own, started in the same namespace
// with its socket folder on a private tmpfs (the probe program where the
// build has no program). Needs root, iproute2 and util-linux's unshare;
// where namespaces cannot be made the tests say so and are skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "diag_test_support.h"

namespace {

bool shell(const std::string& command) {
    ProgramRun run = run_program({"/bin/sh", "-c", command}, 60.0);
    return run.exited && run.exit_code == 0;
}

std::string shell_output(const std::string& command) {
    return run_program({"/bin/sh", "-c", command}, 60.0).out;
}

// Two namespaces: `inside` for the program, `outside` for the far ends.
class Namespaces {
public:
    explicit Namespaces(const std::string& tag) {
        const std::string base = "sdiag" + std::to_string(getpid()) + tag;
        inside = base;
        outside = base + "o";
        if (geteuid() != 0) {
            problem = "network namespaces need root";
        } else if (!shell("command -v ip >/dev/null")) {
            problem = "iproute2 (ip) is not installed";
        } else if (!shell("ip netns add " + inside + " && ip netns add " + outside)) {
            problem = "ip netns add failed: no network namespaces here";
        } else {
            made = true;
            shell("ip -n " + inside + " link set lo up");
        }
    }
    ~Namespaces() {
        if (!made) return;
        shell("ip netns del " + inside);
        shell("ip netns del " + outside);
    }
    Namespaces(const Namespaces&) = delete;
    Namespaces& operator=(const Namespaces&) = delete;

    // A veth pair: `name` inside with the given IPv4 addresses, its peer outside.
    bool add_pair(const std::string& name, const std::vector<std::string>& addresses,
                  bool peer_up = true) {
        std::string c = "ip -n " + inside + " link add " + name + " type veth peer name " + name +
                        "p netns " + outside;
        for (const std::string& a : addresses) c += " && ip -n " + inside + " addr add " + a + " dev " + name;
        c += " && ip -n " + inside + " link set " + name + " up";
        if (peer_up) c += " && ip -n " + outside + " link set " + name + "p up";
        return shell(c);
    }

    // The kernel reports a link as up a moment after both ends are set up.
    bool wait_until_up(const std::string& name) {
        for (int i = 0; i < 200; ++i) {
            if (shell_output("ip -n " + inside + " -o link show dev " + name).find("state UP") !=
                std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string inside;
    std::string outside;
    std::string problem;  // why no namespaces could be made
    bool made = false;
};

struct RunLog {
    ProgramRun run;
    std::vector<std::string> messages;  // without time stamps
    std::string last_expected;          // the line a normal run ends with
};

// The namespace is the test's own: every port in it is free.
const std::string port = "18080";


// Runs the program from a copy in folder, inside the namespace; says which
// line a normal run ends with.
ProgramRun launch_inside(const Namespaces& ns, const std::string& folder, std::string& last_line) {
#ifdef SLATEVIEW_PROGRAM
    // The program with the camera library stand-in beside it, as built.
    namespace fs = std::filesystem;
    const fs::path build = fs::path(SLATEVIEW_PROGRAM).parent_path();
    for (const auto& entry : fs::directory_iterator(build)) {
        if (entry.path().filename().string().rfind("libVXCLIB.so", 0) == 0) {
            fs::copy(entry.path(), fs::path(folder) / entry.path().filename(),
                     fs::copy_options::copy_symlinks);
        }
    }
    const std::string program = copy_program(SLATEVIEW_PROGRAM, folder);
    last_line = "SlateView end";
    // The display lives in the namespace too: its abstract socket belongs to
    // the namespace, and its socket file to a tmpfs of this run's own mount
    // namespace, so no other process's display or files in /tmp play a part.
    // It is ready once it has written its number.
    const std::string with_own_display =
        "mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || exit 90\n"
        "Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>\"$1/display\" >/dev/null 2>&1 &\n"
        "xvfb=$!\n"
        "tries=0\n"
        "until [ -s \"$1/display\" ]; do\n"
        "  tries=$((tries + 1)); [ $tries -lt 12000 ] && kill -0 $xvfb 2>/dev/null || exit 91\n"
        "  sleep 0.01\n"
        "done\n"
        "DISPLAY=\":$(head -n 1 \"$1/display\")\" \"$2\" --run-seconds 0.5 --port \"$3\"\n"
        "code=$?\n"
        "kill $xvfb; wait $xvfb\n"
        "exit $code\n";
    // No session bus: left unset, the window toolkit's D-Bus library would
    // fork to launch one, and a fork in a threaded sanitizer build can hang
    // on the allocator's lock in the child.
    ProgramRun run = run_program({"/usr/sbin/ip", "netns", "exec", ns.inside, "unshare", "--mount",
                                  "/bin/sh", "-c", with_own_display, "sh", folder, program, port},
                                 240.0, {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/slate-diag-bus"});
    if (run.exited && run.exit_code == 90) ADD_FAILURE() << "no tmpfs for the display's sockets";
    if (run.exited && run.exit_code == 91) ADD_FAILURE() << "Xvfb did not start in the namespace";
    return run;
#else
    const std::string program = copy_program(DIAG_ENVIRONMENT_PROBE, folder);
    last_line = "probe end";
    return run_program({"/usr/sbin/ip", "netns", "exec", ns.inside, program, port});
#endif
}

RunLog run_inside(const Namespaces& ns) {
    RunLog log;
    TempDir folder;
    log.run = launch_inside(ns, folder.path, log.last_expected);
    std::vector<std::string> logs = files_like(folder.path + "/logs", "", ".log");
    if (logs.size() == 1) {
        for (const std::string& line : split_lines(read_text(folder.path + "/logs/" + logs[0])))
            log.messages.push_back(line.size() > 25 ? line.substr(25) : "");
    }
    return log;
}

std::vector<std::string> starting_with(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& l : lines) {
        if (l.rfind(prefix, 0) == 0) found.push_back(l);
    }
    return found;
}

TEST(AdaptersForReal, ReportAndViewerAddressesFollowTheAdapters) {
    Namespaces ns("a");
    if (!ns.made) GTEST_SKIP() << ns.problem;
    ASSERT_TRUE(ns.add_pair("dual", {"10.77.1.2/24", "10.77.2.2/24"}));
    ASSERT_TRUE(ns.add_pair("llonly", {"169.254.7.9/16"}));
    ASSERT_TRUE(ns.add_pair("near", {"169.25.1.2/16"}));
    ASSERT_TRUE(ns.add_pair("peerdown", {"10.77.3.2/24"}, false));
    // IPv6 beside IPv4 on the same adapter, where the kernel has IPv6.
    if (shell("test -d /proc/sys/net/ipv6")) {
        ASSERT_TRUE(shell("ip -n " + ns.inside + " -6 addr add 2001:db8::2/64 dev dual nodad"));
    }
    for (const char* name : {"dual", "llonly", "near"}) ASSERT_TRUE(ns.wait_until_up(name)) << name;
    const std::string speed =
        shell_output("ip netns exec " + ns.inside + " cat /sys/class/net/dual/speed");
    const std::string mbps = std::to_string(std::stoul(speed.empty() ? "0" : speed));

    RunLog log = run_inside(ns);
    ASSERT_TRUE(log.run.exited && log.run.exit_code == 0) << log.run.err;
    EXPECT_EQ(starting_with(log.messages, "adapter: "),
              (std::vector<std::string>{"adapter: 10.77.1.2 / dual / " + mbps + " Mbps",
                                        "adapter: 10.77.2.2 / dual / " + mbps + " Mbps",
                                        "adapter: 169.254.7.9 / llonly / " + mbps + " Mbps",
                                        "adapter: 169.25.1.2 / near / " + mbps + " Mbps"}));
    EXPECT_EQ(starting_with(log.messages, "address: "),
              (std::vector<std::string>{"address: http://10.77.1.2:" + port + "/",
                                        "address: http://10.77.2.2:" + port + "/",
                                        "address: http://169.25.1.2:" + port + "/"}));
    for (const std::string& m : log.messages) {
        EXPECT_EQ(m.find("127.0.0.1"), std::string::npos) << m;
        EXPECT_EQ(m.find("peerdown"), std::string::npos) << m;
        EXPECT_EQ(m.find("2001:db8"), std::string::npos) << m;
        EXPECT_EQ(m.find("fe80:"), std::string::npos) << m;
    }
}

TEST(AdaptersForReal, NoUsableAddressGivesNoAddressLine) {
    Namespaces ns("b");
    if (!ns.made) GTEST_SKIP() << ns.problem;
    ASSERT_TRUE(ns.add_pair("llonly", {"169.254.7.9/16"}));
    ASSERT_TRUE(ns.add_pair("peerdown", {"10.77.3.2/24"}, false));
    ASSERT_TRUE(ns.wait_until_up("llonly"));

    RunLog log = run_inside(ns);
    ASSERT_TRUE(log.run.exited && log.run.exit_code == 0) << log.run.err;
    EXPECT_EQ(starting_with(log.messages, "adapter: ").size(), 1u);
    EXPECT_TRUE(starting_with(log.messages, "address: ").empty());
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ(log.messages.back(), log.last_expected);
}

}  // namespace
