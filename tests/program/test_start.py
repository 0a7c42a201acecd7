"""The real program's first steps, each from its own copy of the build
folder: --help and --version answer and touch nothing, the run log names
the arguments it ignored or changed, and without a display the program says
so and ends with exit code 1, not with a crash."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def readme_options():
    """The option names of README.md's options table."""
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Options\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^\| `(--[a-z0-9-]+)", section, re.M)


class Copy:
    """The program and its camera library in a folder of their own, below
    the given subfolders of a new temporary folder."""

    def __init__(self, *subfolders):
        self.top = tempfile.mkdtemp(prefix="slateview-start-")
        self.dir = os.path.join(self.top, *subfolders)
        os.makedirs(self.dir, exist_ok=True)
        for path in [os.path.join(harness.BUILD_DIR, "slateview")] + \
                [os.path.join(harness.BUILD_DIR, n) for n in os.listdir(harness.BUILD_DIR)
                 if n.startswith("libVXCLIB.so")]:
            dst = os.path.join(self.dir, os.path.basename(path))
            if os.path.islink(path):
                os.symlink(os.readlink(path), dst)
            else:
                shutil.copy2(path, dst)
        self.trace = os.path.join(self.dir, "library-calls.txt")

    def run(self, args, env):
        env = dict(env, VXCEMU_TRACE=self.trace,
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/slateview-test-bus")
        return subprocess.run([os.path.join(self.dir, "slateview")] + args, env=env, cwd=self.dir,
                              capture_output=True, text=True, timeout=300)

    def logs(self):
        folder = os.path.join(self.dir, "logs")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else None

    def messages(self):
        logs = [n for n in self.logs() or [] if n.endswith(".log")]
        with open(os.path.join(self.dir, "logs", logs[0]), encoding="utf-8") as f:
            return [line.rstrip("\n")[25:] for line in f]

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


def without_display():
    env = dict(os.environ, DISPLAY="")
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"):
        env.pop(name, None)
    return env


class StartTest(unittest.TestCase):
    def copy(self, *subfolders):
        copy = Copy(*subfolders)
        self.addCleanup(copy.remove)
        return copy

    def test_logs_beside_a_program_in_a_long_folder(self):
        # 4 x 26 Japanese letters: over 300 bytes of folder names in UTF-8.
        names = ["デモ会場の高速度カメラ実演フォルダ第%d番目の長い名前です" % i for i in range(1, 5)]
        copy = self.copy(*names)
        self.assertGreater(len(copy.dir.encode()), 300)
        display = harness.Display()
        self.addCleanup(display.close)
        env = dict(display.env, VXCEMU_CAMERAS="0")
        r = copy.run(["--run-seconds", "0.5", "--port", str(harness.free_port())], env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        logs = copy.logs()
        self.assertEqual(len([n for n in logs if n.endswith(".log")]), 1, logs)
        messages = copy.messages()
        self.assertEqual(messages[0], "log file: " + os.path.join(copy.dir, "logs", logs[0]))
        self.assertEqual(os.listdir(os.path.dirname(copy.dir)), [names[-1]])

    def test_help_and_version_touch_nothing(self):
        options = readme_options()
        self.assertIn("--record-seconds", options)
        for args in (["--help"], ["-h"], ["--port", "9000", "--help"], ["--version"]):
            with self.subTest(args=args):
                copy = self.copy()
                r = copy.run(args, without_display())
                self.assertEqual(r.returncode, 0, r.stderr)
                if args == ["--version"]:
                    self.assertEqual(r.stdout, "SlateView %s\n" % os.environ["SLATEVIEW_VERSION"])
                else:
                    for name in options + ["--help", "-h", "--version"]:
                        self.assertIn(name, r.stdout)
                    self.assertIn("seek60", r.stdout)
                # No log, no camera library call, no window (there is no display).
                self.assertIsNone(copy.logs())
                self.assertFalse(os.path.exists(copy.trace))
                self.assertEqual(r.stderr, "")

    def test_no_display_is_said_not_crashed(self):
        copy = self.copy()
        r = copy.run(["--run-seconds", "30"], without_display())
        line = "no display: start the program from the desktop, or set DISPLAY"
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn(line, r.stdout)
        messages = copy.messages()
        self.assertEqual(messages[-1], line)
        self.assertFalse(any(m.startswith("CRASH") for m in messages), messages)
        self.assertEqual([n for n in copy.logs() if not n.endswith(".log")], [])
        # Asked before the camera: no library call was made.
        self.assertFalse(os.path.exists(copy.trace))

    def test_run_log_names_ignored_and_changed_arguments(self):
        display = harness.Display()
        self.addCleanup(display.close)
        program = harness.Program(display, ["--record-second", "2", "--record-seconds", "10",
                                            "--pre-seconds", "soon", "--run-seconds", "0.5"],
                                  {"VXCEMU_CAMERAS": "0"})
        self.addCleanup(program.cleanup)
        self.assertEqual(program.wait(120), 0)
        messages = program.messages()
        start = next(i for i, m in enumerate(messages) if m.startswith("SlateView start ("))
        self.assertIn("record 5.0 s", messages[start])
        self.assertEqual(messages[start + 2:start + 6],
                         ["option ignored: --record-second", "option ignored: 2",
                          "--record-seconds 10 taken as 5.0", "--pre-seconds soon taken as 0.00"])


if __name__ == "__main__":
    unittest.main()
