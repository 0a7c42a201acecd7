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
from wine_support import BUILD_DIR, LIBRARY_DLLS, WINE_RUN, Folder, Running, messages_of, read_log, windows_path  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERSION = os.environ["SLATEVIEW_VERSION"]
DIAG_PROBE = os.environ["SLATEVIEW_DIAG_PROBE"]
PREFIX = os.environ.get("WINEPREFIX") or os.path.join(BUILD_DIR, "wine-prefix")
FILES = {"slateview.exe", "VXCLIB.dll", "README.txt", "LICENCES.txt"} | set(LIBRARY_DLLS)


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

    def test_package_holds_the_program_its_libraries_readme_and_licences(self):
        self.assertEqual(os.path.basename(self.package), "slateview-win64-%s.zip" % VERSION)
        self.assertTrue(any(n.startswith("libqrencode") for n in LIBRARY_DLLS), LIBRARY_DLLS)
        with zipfile.ZipFile(self.package) as z:
            self.assertEqual(set(z.namelist()), FILES)
            texts = {name: z.read(name).decode("ascii") for name in ("README.txt", "LICENCES.txt")}
            exe = z.read("slateview.exe")
        self.assertNotIn("@", texts["README.txt"])
        for name, text in texts.items():
            self.assertNotIn("@VERSION@", text, name)
            self.assertIn("SlateView %s for Windows" % VERSION, text, name)
            self.assertEqual(text.count("\n"), text.count("\r\n"), name + " needs CR LF line ends")
        # Both long licences in full, as their libraries require.
        self.assertIn("GNU LESSER GENERAL PUBLIC LICENSE\r\n                       Version 2.1", texts["LICENCES.txt"])
        self.assertIn("Version 2.0, January 2004\r\n", texts["LICENCES.txt"])
        self.assertIn("TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION", texts["LICENCES.txt"])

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

    def test_refuses_a_build_whose_program_loads_no_qr_code_dll(self):
        # As when libqrencode got linked into slateview.exe: a stand-in exe
        # that loads none of the library DLLs (VXCLIB.dll under its name).
        build = tempfile.mkdtemp(prefix="slateview-package-build-")
        self.addCleanup(shutil.rmtree, build, True)
        for name in ["VXCLIB.dll"] + LIBRARY_DLLS:
            shutil.copy2(os.path.join(BUILD_DIR, name), build)
        shutil.copy2(os.path.join(BUILD_DIR, "VXCLIB.dll"), os.path.join(build, "slateview.exe"))
        os.makedirs(os.path.join(build, "app", "generated", "app"))
        shutil.copy2(os.path.join(BUILD_DIR, "app", "generated", "app", "version.h"),
                     os.path.join(build, "app", "generated", "app"))
        dist = os.path.join(build, "dist")
        env = dict(os.environ, SLATEVIEW_WIN_BUILD=build, SLATEVIEW_DIST=dist)
        r = subprocess.run([os.path.join(REPO, "scripts", "package-windows.sh"), "--no-build"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertNotEqual(r.returncode, 0, r.stdout)
        qr = next(n for n in LIBRARY_DLLS if n.startswith("libqrencode"))
        self.assertIn("package-windows: nothing loads %s" % qr, r.stderr)
        self.assertFalse(os.path.exists(dist) and os.listdir(dist), "no zip may be made")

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
