"""The run log, the environment report and the crash dump of the Windows
build, each in a probe program run under Wine from a folder of its own."""

import os
import re
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine_support import BUILD_DIR, Folder, linux_path, messages_of, read_log, windows_path  # noqa: E402

PROBE = os.environ["SLATEVIEW_DIAG_PROBE"]
VERSION_DLL = os.environ["SLATEVIEW_VERSION_PROBE"]
STAMP = r"\d{8}_\d{6}"
ACCESS_VIOLATION = 0xC0000005


def exception_of(dump):
    """(thread id, exception code, exception address) of a minidump's
    exception stream, or None when it has none."""
    signature, _, streams, directory = struct.unpack_from("<4sIII", dump, 0)
    assert signature == b"MDMP"
    for i in range(streams):
        kind, _, rva = struct.unpack_from("<III", dump, directory + 12 * i)
        if kind == 6:  # ExceptionStream
            thread, _, code, _, _, address = struct.unpack_from("<IIIIQQ", dump, rva)
            return thread, code, address
    return None


class RunLog(unittest.TestCase):
    def setUp(self):
        self.folder = Folder(PROBE, names={PROBE: "diag_probe.exe"})
        self.addCleanup(self.folder.remove)

    def test_second_run_of_a_held_name_takes_the_next_one(self):
        # The first run holds its log file, and the names of the next seconds
        # too, so the second run meets a held file whenever it starts.
        first = self.folder.start("diag_probe.exe", "hold", "30")
        self.addCleanup(first.stop)
        first.wait_for_message(r"^probe: holding$")
        first_path = messages_of(first.console())[0][len("log file: "):]

        code, console = self.folder.run("diag_probe.exe", "log")
        self.assertEqual(code, 0)
        second = messages_of(console.splitlines())
        self.assertTrue(second[0].startswith("log file: "), second)
        second_path = second[0][len("log file: "):]
        self.assertIn("probe: second run", second)
        self.assertRegex(second_path, r"\\" + STAMP + r"_2\.log$")
        self.assertEqual(messages_of(read_log(linux_path(second_path))[1]),
                         ["log file: " + second_path, "probe: second run"])
        for path in self.folder.logs(r".*\.log$"):
            if path != linux_path(second_path):
                self.assertNotIn(b"probe: second run", read_log(path)[0], path)

        with open(self.folder.path("release"), "w"):
            pass
        self.assertEqual(first.wait(), 0)

        # The logs folder beside the executable, the file named by the second
        # the run started in, and CR LF after every line.
        self.assertRegex(first_path, "^" + re.escape(windows_path(self.folder.path("logs"))) +
                         r"\\" + STAMP + r"\.log$")
        data, lines = read_log(linux_path(first_path))
        self.assertTrue(data.endswith(b"\r\n"))
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
        self.assertEqual(messages_of(lines), ["log file: " + first_path, "probe: holding", "probe: released"])
        self.assertEqual(messages_of(first.console()),
                         ["log file: " + first_path, "probe: holding", "probe: released"])


class EnvironmentReport(unittest.TestCase):
    def test_report_lines(self):
        # VXCUTIL.dll is the version-resource library under another name;
        # ZENLINK.dll and KORALIB.dll are missing.
        folder = Folder(PROBE, VERSION_DLL, os.path.join(BUILD_DIR, "VXCLIB.dll"),
                        names={PROBE: "diag_probe.exe", VERSION_DLL: "VXCUTIL.dll"})
        self.addCleanup(folder.remove)
        queried = [folder.path("VXCUTIL.dll"), folder.path("missing.dll"), folder.path("diag_probe.exe")]
        code, console = folder.run("diag_probe.exe", "env", *map(windows_path, queried))
        self.assertEqual(code, 0, console)
        logs = folder.logs(STAMP + r"\.log$")
        self.assertEqual(len(logs), 1)
        messages = messages_of(read_log(logs[0])[1])

        os_line = messages[1]
        m = re.match(r"^OS: Windows (\d+)\.(\d+) build (\d+)$", os_line)
        self.assertTrue(m, os_line)
        self.assertGreater(int(m.group(1)), 0, "RtlGetVersion gave nothing")
        self.assertGreater(int(m.group(3)), 0, "RtlGetVersion gave nothing")

        cpu_line = messages[2]
        m = re.match(r"^CPU: (.+) / (\d+) logical processors / memory (\d+\.\d) GB$", cpu_line)
        self.assertTrue(m, cpu_line)
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), None)
        if model:  # Wine fills the registry value from the processor's name
            self.assertEqual(m.group(1).strip(), model)
        self.assertNotEqual(m.group(1), "?")
        self.assertGreater(int(m.group(2)), 0)
        with open("/proc/meminfo") as f:
            total_kb = next(int(line.split()[1]) for line in f if line.startswith("MemTotal:"))
        self.assertAlmostEqual(float(m.group(3)), total_kb / 2**20, delta=0.11)

        dll_lines = messages[3:8]
        self.assertRegex(dll_lines[0], r"^DLL: VXCLIB\.dll {11}\d+\.\d+\.\d+\.\d+$")
        self.assertEqual(dll_lines[1], "DLL: VXCUTIL.dll          4.10.0.0")
        self.assertEqual(dll_lines[2], "DLL: ZENLINK.dll          ?")
        self.assertEqual(dll_lines[3], "DLL: KORALIB.dll          ?")
        # OpenCV is linked statically into slateview.exe: no DLL to report,
        # the version it was built with instead.
        self.assertRegex(dll_lines[4], r"^DLL: opencv_world\d+\.dll {2}\d+\.\d+\.\d+ \(built with\)$")

        adapters = [msg for msg in messages if msg.startswith("adapter: ")]
        for line in adapters:
            self.assertRegex(line, r"^adapter: \d+\.\d+\.\d+\.\d+ / .+ / \d+ Mbps$")
            self.assertFalse(line.startswith("adapter: 127."), line)
        self.assertEqual(messages[8:8 + len(adapters)], adapters)

        # File version, not product version; no file or no resource gives "?".
        versions = [msg for msg in messages if msg.startswith("version ")]
        self.assertEqual(versions, ["version %s: 4.10.0.0" % windows_path(queried[0]),
                                    "version %s: ?" % windows_path(queried[1]),
                                    "version %s: ?" % windows_path(queried[2])])


class CrashDump(unittest.TestCase):
    def crash(self, where):
        folder = Folder(PROBE, names={PROBE: "diag_probe.exe"})
        self.addCleanup(folder.remove)
        code, console = folder.run("diag_probe.exe", "crash", where, "0")
        dumps = folder.logs(r"^crash_" + STAMP + r"\.dmp$")
        logs = folder.logs(STAMP + r"\.log$")
        self.assertEqual(len(logs), 1)
        return code, console, dumps, messages_of(read_log(logs[0])[1])

    def assert_handed_back(self, code, console):
        # After the filter, the system's default handling of an unhandled
        # exception ran (Wine's, which reports the fault and starts its
        # debugger) and ended the process: the filter returned
        # EXCEPTION_CONTINUE_SEARCH. Had it handled the exception, the
        # process would have ended without that report. The exit code that
        # Wine passes on after its debugger ran is the low byte of the
        # exception code or 0, depending on how the debugger ended it.
        self.assertRegex(console, r"Unhandled (exception: )?page fault on write access to (0x)?0{16}")
        self.assertNotIn("probe: still running", console)
        self.assertIn(code, (ACCESS_VIOLATION & 0xFF, 0), console)

    def test_access_violation_leaves_dump_and_crash_line(self):
        for where in ("main", "thread"):
            with self.subTest(where=where):
                code, console, dumps, messages = self.crash(where)
                self.assert_handed_back(code, console)
                self.assertEqual(len(dumps), 1)
                with open(dumps[0], "rb") as f:
                    dump = f.read()
                self.assertEqual(dump[:4], b"MDMP")

                self.assertEqual(messages[-2], "probe: crash on " + where)
                m = re.match(r"^CRASH: exception 0x([0-9A-F]{8}) at ([0-9A-F]{16}), thread (\d+), dump (.+)$",
                             messages[-1])
                self.assertTrue(m, messages[-1])
                self.assertEqual(int(m.group(1), 16), ACCESS_VIOLATION)
                self.assertEqual(m.group(4), windows_path(dumps[0]))
                self.assertNotIn("CRASH", console)

                exception = exception_of(dump)
                self.assertIsNotNone(exception, "no exception stream in the dump")
                thread, dump_code, address = exception
                self.assertEqual(dump_code, ACCESS_VIOLATION)
                self.assertEqual(thread, int(m.group(3)))
                self.assertEqual(address, int(m.group(2), 16))

    def test_taken_names_give_the_dump_and_log_a_suffix(self):
        # Dumps and logs of earlier runs under the plain names of the seconds
        # this run may start in: both stay, and the run takes "_2".
        folder = Folder(PROBE, names={PROBE: "diag_probe.exe"})
        self.addCleanup(folder.remove)
        os.mkdir(folder.path("logs"))
        now = time.time()
        earlier = {}
        for ahead in range(60):
            stamp = time.strftime("%Y%m%d_%H%M%S", time.localtime(now + ahead))
            earlier[folder.path("logs", "crash_" + stamp + ".dmp")] = b"earlier dump"
            earlier[folder.path("logs", stamp + ".log")] = b"earlier run's line\r\n"
        for path, data in earlier.items():
            with open(path, "wb") as f:
                f.write(data)
        code, console = folder.run("diag_probe.exe", "crash", "main", "0")
        self.assert_handed_back(code, console)
        for path, data in earlier.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, path)
        dumps = folder.logs(r"^crash_" + STAMP + r"_2\.dmp$")
        logs = folder.logs(STAMP + r"_2\.log$")
        self.assertEqual((len(dumps), len(logs)), (1, 1))
        with open(dumps[0], "rb") as f:
            self.assertEqual(f.read(4), b"MDMP")
        messages = messages_of(read_log(logs[0])[1])
        self.assertEqual(messages[0], "log file: " + windows_path(logs[0]))
        self.assertTrue(messages[-1].endswith(", dump " + windows_path(dumps[0])), messages[-1])

    def test_crash_after_close_writes_dump_only(self):
        code, console, dumps, messages = self.crash("closed")
        self.assert_handed_back(code, console)
        self.assertEqual(len(dumps), 1)
        self.assertEqual(messages[-1], "probe: crash on closed")
        self.assertFalse(any("CRASH" in m for m in messages))


if __name__ == "__main__":
    unittest.main()
