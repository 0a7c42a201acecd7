"""The Windows package as a presenter gets it: made by
scripts/package-windows.sh from this build, unzipped into a fresh folder
whose path has spaces and non-ASCII letters ("C:\\デモ Booth ...\\SlateView"
in the Wine prefix) and run from there for 3 s on the Wine session's
display."""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from wine_support import BUILD_DIR, CODEC_DLLS, WINE_RUN, Folder, Running, messages_of, read_log, windows_path  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERSION = os.environ["SLATEVIEW_VERSION"]
DIAG_PROBE = os.environ["SLATEVIEW_DIAG_PROBE"]
PREFIX = os.environ.get("WINEPREFIX") or os.path.join(BUILD_DIR, "wine-prefix")
FILES = {"slateview.exe", "VXCLIB.dll", "README.txt"} | set(CODEC_DLLS)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class WindowsPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="slateview-package-")
        env = dict(os.environ, SLATEVIEW_WIN_BUILD=BUILD_DIR, SLATEVIEW_DIST=os.path.join(cls.work, "dist"))
        out = subprocess.run([os.path.join(REPO, "scripts", "package-windows.sh"), "--no-build"], env=env,
                             check=True, stdout=subprocess.PIPE, text=True).stdout
        cls.package = out.strip().splitlines()[-1]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_package_holds_the_program_its_library_and_readme(self):
        self.assertEqual(os.path.basename(self.package), "slateview-win64-%s.zip" % VERSION)
        with zipfile.ZipFile(self.package) as z:
            self.assertEqual(set(z.namelist()), FILES)
            readme = z.read("README.txt")
            exe = z.read("slateview.exe")
        text = readme.decode("ascii")
        self.assertNotIn("@", text)
        self.assertIn("SlateView %s for Windows" % VERSION, text)
        self.assertEqual(text.count("\n"), text.count("\r\n"), "README.txt needs CR LF line ends")

        # The file version in slateview.exe's resource, as the environment
        # report reads a library's.
        probe = Folder(DIAG_PROBE)
        self.addCleanup(probe.remove)
        with open(probe.path("slateview.exe"), "wb") as f:
            f.write(exe)
        code, console = probe.run("diag_probe.exe", "env", windows_path(probe.path("slateview.exe")))
        self.assertEqual(code, 0, console)
        four = ".".join((VERSION.split(".") + ["0"] * 4)[:4])
        self.assertIn("version %s: %s" % (windows_path(probe.path("slateview.exe")), four), messages_of(console.splitlines()))

    def test_runs_from_a_folder_with_spaces_and_non_ascii_letters(self):
        drive_c = os.path.join(PREFIX, "drive_c")
        booth = tempfile.mkdtemp(prefix="デモ Booth ", dir=drive_c)
        self.addCleanup(shutil.rmtree, booth, True)
        folder = os.path.join(booth, "SlateView")
        with zipfile.ZipFile(self.package) as z:
            z.extractall(folder)
        windows_folder = "C:\\" + os.path.relpath(folder, drive_c).replace("/", "\\")

        # Started from a folder of its own, outside the build tree and the
        # package: the logs must land beside the program all the same.
        cwd = tempfile.mkdtemp(prefix="slateview-cwd-")
        self.addCleanup(shutil.rmtree, cwd, True)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        program = Running([WINE_RUN, windows_folder + "\\slateview.exe", "--run-seconds", "3", "--port", str(port)],
                          cwd)
        self.addCleanup(program.stop)
        self.assertEqual(program.wait(120), 0, "\n".join(program.console()[-20:]))

        self.assertEqual(os.listdir(cwd), [])
        logs = sorted(os.listdir(os.path.join(folder, "logs")))
        log = [n for n in logs if n.endswith(".log")]
        self.assertEqual(len(log), 1, logs)
        _, lines = read_log(os.path.join(folder, "logs", log[0]))
        messages = messages_of(lines)
        self.assertEqual(messages[0], "log file: %s\\logs\\%s" % (windows_folder, log[0]))
        self.assertTrue(messages[1].startswith("SlateView start ("), messages[1])
        self.assertEqual(messages[2], "version " + VERSION)
        self.assertEqual(messages_of(program.console()), messages)
        # Read from the folder's own name: the library beside the program.
        self.assertIn("DLL: %-20s %s" % ("VXCLIB.dll", "1.0.0.0"), messages)
        self.assertNotIn("TQ-3 is not available.", messages)
        self.assertEqual(messages[-1], "SlateView end")

        shot = next(m for m in messages if m.startswith("screenshot (run-seconds): "))
        name = shot.split(": ", 1)[1]
        self.assertEqual(name.rsplit("\\", 1)[0], windows_folder + "\\logs")
        self.assertEqual(png_size(os.path.join(folder, "logs", name.rsplit("\\", 1)[1])), (1440, 800))


if __name__ == "__main__":
    unittest.main()
