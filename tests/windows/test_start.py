"""The Windows program's first steps under Wine, each from a folder of its
own: --help and --version answer and touch nothing, logs/ lands beside a
program whose folder path is longer than 259 bytes, and a window that
cannot be made ends the run with one clear line and exit code 1, not with a
crash."""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine_support import BUILD_DIR, PROGRAM_FILES, Folder, messages_of, read_log, windows_path  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
NO_DISPLAY = "no display: start the program from the desktop, or set DISPLAY"


def readme_options():
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Options\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^\| `(--[a-z0-9-]+)", section, re.M)


class WindowsStart(unittest.TestCase):
    def folder(self, *subfolders):
        folder = Folder()
        self.addCleanup(shutil.rmtree, folder.dir, True)
        if subfolders:
            folder.dir = os.path.join(folder.dir, *subfolders)
            os.makedirs(folder.dir)
        for path in PROGRAM_FILES:
            shutil.copy2(path, folder.path(os.path.basename(path)))
        return folder

    def test_help_and_version_touch_nothing(self):
        options = readme_options()
        self.assertIn("--record-seconds", options)
        for args in (["--help"], ["-h"], ["--version"]):
            with self.subTest(args=args):
                folder = self.folder()
                trace = folder.path("library-calls.txt")
                code, out = folder.run("slateview.exe", *args, env={"VXCEMU_TRACE": windows_path(trace)})
                self.assertEqual(code, 0, out)
                if args == ["--version"]:
                    self.assertEqual(out.replace("\r\n", "\n"), "SlateView %s\n" % os.environ["SLATEVIEW_VERSION"])
                else:
                    for name in options + ["--help", "-h", "--version"]:
                        self.assertIn(name, out)
                self.assertFalse(os.path.exists(folder.path("logs")))
                self.assertFalse(os.path.exists(trace))

    def test_logs_beside_a_program_in_a_long_folder(self):
        names = ["デモ会場の高速度カメラ実演フォルダ第%d番目の長い名前です" % i for i in range(1, 4)]
        folder = self.folder(*names)
        self.assertGreater(len(windows_path(folder.dir).encode()), 259)
        code, out = folder.run("slateview.exe", "--run-seconds", "0.5", "--port", "0",
                               env={"VXCEMU_CAMERAS": "0"})
        self.assertEqual(code, 0, out)
        logs = folder.logs(r"^\d{8}_\d{6}\.log$")
        self.assertEqual(len(logs), 1, out)
        _, lines = read_log(logs[0])
        self.assertEqual(messages_of(lines)[0], "log file: " + windows_path(logs[0]))
        self.assertEqual(os.listdir(os.path.dirname(folder.dir)), [names[-1]])

    def test_no_window_is_said_not_crashed(self):
        # Wine without a display to connect to cannot make the window; the
        # runner would hand the program the session's display, so Wine is
        # called directly, in the same prefix.
        folder = self.folder()
        wine = "/usr/lib/wine/wine64"
        env = dict(os.environ, WINEDEBUG="-all")
        env.setdefault("WINEPREFIX", os.path.join(BUILD_DIR, "wine-prefix"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        r = subprocess.run([wine, folder.path("slateview.exe"), "--run-seconds", "30", "--port", "0"],
                           cwd=folder.dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=300)
        out = r.stdout.decode("utf-8", errors="replace")
        self.assertEqual(r.returncode, 1, out)
        self.assertIn(NO_DISPLAY, out)
        logs = folder.logs(r"^\d{8}_\d{6}\.log$")
        self.assertEqual(len(logs), 1, out)
        messages = messages_of(read_log(logs[0])[1])
        self.assertIn(NO_DISPLAY, messages)
        self.assertEqual(messages[-1], "SlateView end")
        self.assertFalse(any(m.startswith("CRASH") for m in messages), messages)
        self.assertEqual(folder.logs(r"^crash_"), [])


if __name__ == "__main__":
    unittest.main()
