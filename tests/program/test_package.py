"""The Linux package as a user gets it: made by scripts/package-linux.sh from
this build, unpacked into a fresh folder whose path has spaces and non-ASCII
letters, and run from another folder under Xvfb for 3 s."""

import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERSION = os.environ["SLATEVIEW_VERSION"]
NAME = "slateview-linux-x86_64-" + VERSION


class LinuxPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="slateview-package-")
        dist = os.path.join(cls.work, "dist")
        env = dict(os.environ, SLATEVIEW_BUILD=harness.BUILD_DIR, SLATEVIEW_DIST=dist)
        out = subprocess.run([os.path.join(REPO, "scripts", "package-linux.sh"), "--no-build"], env=env,
                             check=True, stdout=subprocess.PIPE, text=True).stdout
        cls.archive = out.strip().splitlines()[-1]
        cls.display = harness.Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_archive_holds_the_program_its_library_and_readme(self):
        self.assertEqual(os.path.basename(self.archive), NAME + ".tar.gz")
        with tarfile.open(self.archive) as tar:
            members = {m.name: m for m in tar.getmembers()}
            readme = tar.extractfile(NAME + "/README.txt").read().decode("ascii")
        self.assertEqual(set(members), {NAME, NAME + "/slateview", NAME + "/README.txt",
                                        NAME + "/libVXCLIB.so.1", NAME + "/libVXCLIB.so.1.0.0"})
        self.assertTrue(members[NAME + "/libVXCLIB.so.1"].issym())
        self.assertNotIn("@", readme)
        self.assertIn("sudo apt-get install ", readme)
        self.assertIn("libopencv-highgui406", readme)
        for package in ("libavformat59", "libopenh264-7", "libturbojpeg0"):  # the saved clips' libraries
            self.assertIn(package, readme)

    def test_runs_from_a_fresh_folder(self):
        parent = tempfile.mkdtemp(prefix="デモ Booth ", dir=self.work)
        with tarfile.open(self.archive) as tar:
            tar.extractall(parent)
        folder = os.path.join(parent, NAME)
        port = harness.free_port()
        env = dict(self.display.env, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/slateview-test-bus")
        env.pop("LD_LIBRARY_PATH", None)
        # Started from elsewhere: the library is found beside the program,
        # the logs go beside it, not into the working folder.
        r = subprocess.run([os.path.join(folder, "slateview"), "--run-seconds", "3", "--port", str(port)],
                           cwd=self.work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        console = r.stdout.decode("utf-8", errors="replace")
        self.assertEqual(r.returncode, 0, console)
        self.assertFalse(os.path.exists(os.path.join(self.work, "logs")))
        logs = os.listdir(os.path.join(folder, "logs"))
        log = [n for n in logs if n.endswith(".log")]
        self.assertEqual(len(log), 1, logs)
        log_path = os.path.join(folder, "logs", log[0])
        with open(log_path, encoding="utf-8") as f:
            messages = [line.rstrip("\n")[25:] for line in f]
        self.assertEqual(messages[0], "log file: " + log_path)
        self.assertTrue(messages[1].startswith("SlateView start ("), messages[1])
        self.assertEqual(messages[2], "version " + VERSION)
        # The camera library as loaded: the file to replace, with its version.
        self.assertIn("DLL: libVXCLIB.so.1       1.0.0.0", messages)
        self.assertNotIn("TQ-3 is not available.", messages)
        self.assertEqual(messages[-1], "SlateView end")
        shot = next(m for m in messages if m.startswith("screenshot (run-seconds): "))
        path = shot.split(": ", 1)[1]
        self.assertEqual(os.path.dirname(path), os.path.join(folder, "logs"))
        width, height, _, stamp = harness.probe_png(path)
        self.assertEqual((width, height), (1440, 800))
        self.assertGreaterEqual(stamp, 0, "no camera picture in the screenshot")


if __name__ == "__main__":
    unittest.main()
