"""Helpers for the Wine tests: Windows programs run through the build's Wine
runner from folders of their own, their console and run log read back."""

import os
import queue
import re
import shutil
import subprocess
import tempfile
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import run_support  # noqa: E402
from run_support import MIN_WAIT, wait_until  # noqa: E402,F401 (the tests take them from here)

WINE_RUN = os.environ["SLATEVIEW_WINE_RUN"]
BUILD_DIR = os.environ["SLATEVIEW_BUILD_DIR"]
# Programs copied out of the build tree still run in its Wine session.
os.environ["SLATEVIEW_WINE_BUILD"] = BUILD_DIR
# What slateview.exe needs beside it: the camera library and the LGPL
# libraries' DLLs (those that write the saved clips, the QR code one).
LIBRARY_DLLS = sorted(n for n in os.listdir(BUILD_DIR)
                      if re.match(r"^((avformat|avcodec|avutil)-\d+|libqrencode(-\d+)?)\.dll$", n))
PROGRAM_FILES = [os.path.join(BUILD_DIR, n) for n in ["slateview.exe", "VXCLIB.dll"] + LIBRARY_DLLS]

# "2024-03-05 14:07:09.042  message"
LINE = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  (.*)$")


def windows_path(path):
    """The path under which a Windows program sees a file of this machine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def linux_path(path):
    assert path.startswith("Z:\\"), path
    return path[2:].replace("\\", "/")


def messages_of(lines):
    """Message parts of run-log lines; other lines are left out."""
    out = []
    for line in lines:
        m = LINE.match(line)
        if m:
            out.append(m.group(1))
    return out


def record_clip(state, command, attempts=5):
    """Records a clip (command sends a token) and returns its first playback
    state (state reads the state document, None while it cannot), as
    run_support.record_clip does."""
    return run_support.record_clip(lambda: command("rec"), command, state, attempts)


class Folder:
    """A temporary folder holding copies of Windows programs and libraries."""

    def __init__(self, *files, names=None):
        self.dir = tempfile.mkdtemp(prefix="slateview-wine-")
        names = names or {}
        for f in files:
            shutil.copy2(f, os.path.join(self.dir, names.get(f, os.path.basename(f))))

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def logs(self, pattern):
        folder = self.path("logs")
        if not os.path.isdir(folder):
            return []
        return sorted(os.path.join(folder, n) for n in os.listdir(folder) if re.match(pattern, n))

    def run(self, program, *args, env=None, timeout=180):
        """Runs a program of the folder to its end: (exit code, console text)."""
        r = subprocess.run([WINE_RUN, self.path(program)] + list(args), cwd=self.dir,
                           env=dict(os.environ, **(env or {})), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        return r.returncode, r.stdout.decode("utf-8", errors="replace")

    def start(self, program, *args, env=None):
        return Running([WINE_RUN, self.path(program)] + list(args), self.dir, env)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Running:
    """A program running in the background; its console lines are collected."""

    def __init__(self, command, cwd, env=None):
        self.proc = subprocess.Popen(command, cwd=cwd, env=dict(os.environ, **(env or {})),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._lock:
                self.lines.append(raw.decode("utf-8", errors="replace").rstrip("\r\n"))

    def console(self):
        with self._lock:
            return list(self.lines)

    def wait_for_message(self, pattern, timeout=60):
        rx = re.compile(pattern)
        return wait_until(lambda: next((m for m in messages_of(self.console()) if rx.search(m)), None),
                          timeout, "console line " + pattern)

    def wait(self, timeout=60):
        try:
            code = self.proc.wait(max(timeout, MIN_WAIT))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the program did not end")
        self._reader.join(10)
        return code

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def read_log(path):
    """The run log's raw bytes and its lines (split at CR LF)."""
    with open(path, "rb") as f:
        data = f.read()
    return data, data.decode("utf-8", errors="replace").split("\r\n")
