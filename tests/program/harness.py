"""Runs the real program under Xvfb with a window manager, from its own copy
of the build folder, and drives it with keys, window commands and HTTP."""

import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

TITLE = "VIRELUX TQ-3 - tablet record and play"
BUILD_DIR = os.environ.get("SLATEVIEW_BUILD_DIR", "")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# A limit only ends a wait that would never succeed: on a loaded machine
# anything may take long, so no wait gives up in less than two minutes.
MIN_WAIT = 120


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + max(timeout, MIN_WAIT)
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Display:
    """An Xvfb server with openbox on a display number of its own."""

    def __init__(self, width=1920, height=1080):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: subprocess.run(["wmctrl", "-m"], env=self.env, capture_output=True).returncode == 0,
                   20, "the window manager")

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True)

    def close(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


class Program:
    """One run of slateview from a private copy of the build folder."""

    def __init__(self, display, args, env=None, port=None):
        self.display = display
        self.dir = tempfile.mkdtemp(prefix="slateview-run-")
        for name in ["slateview"] + [os.path.basename(p) for p in glob.glob(os.path.join(BUILD_DIR, "libVXCLIB.so*"))]:
            src = os.path.join(BUILD_DIR, name)
            dst = os.path.join(self.dir, name)
            if os.path.islink(src):
                os.symlink(os.readlink(src), dst)
            else:
                shutil.copy2(src, dst)
        self.port = port or free_port()
        self.args = list(args) + ["--port", str(self.port)]
        run_env = dict(display.env)
        # Without a session bus address the toolkit's D-Bus library forks to
        # start one, and in a sanitizer build that child can hang.
        run_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/slateview-test-bus"
        run_env.update(env or {})
        self.console_path = os.path.join(self.dir, "console.txt")
        self.console = open(self.console_path, "wb")
        self.proc = subprocess.Popen([os.path.join(self.dir, "slateview")] + self.args, env=run_env,
                                     stdout=self.console, stderr=subprocess.STDOUT, cwd=self.dir)
        self.window = None

    # --- observation -------------------------------------------------------
    def log_path(self):
        logs = sorted(glob.glob(os.path.join(self.dir, "logs", "*.log")))
        return logs[0] if logs else None

    def messages(self):
        """Message parts of the run log's lines (time stamp and spaces cut)."""
        path = self.log_path()
        if not path:
            return []
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n")[25:] for line in f]

    def wait_for_message(self, pattern, timeout=30):
        rx = re.compile(pattern)
        return wait_until(lambda: next((m for m in self.messages() if rx.search(m)), None), timeout,
                          "log line " + pattern)

    def state(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/state", timeout=5) as r:
            import json
            return json.loads(r.read())

    def command(self, token):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/cmd?c={token}", timeout=5) as r:
            return r.read()

    def wait_for_state(self, predicate, timeout=30, what="state"):
        def check():
            try:
                s = self.state()
            except OSError:
                return None
            return s if predicate(s) else None
        return wait_until(check, timeout, what)

    # --- the window --------------------------------------------------------
    def wait_for_window(self, timeout=30):
        def find():
            r = self.display.run("xdotool", "search", "--onlyvisible", "--name", TITLE)
            ids = r.stdout.split()
            return ids[0] if ids else None
        self.window = wait_until(find, timeout, "the window")
        return self.window

    def geometry(self):
        r = self.display.run("xdotool", "getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def key(self, *names):
        for name in names:
            self.display.run("xdotool", "windowactivate", "--sync", self.window)
            self.display.run("xdotool", "key", "--clearmodifiers", name)
            time.sleep(0.1)

    def close_window(self):
        self.display.run("wmctrl", "-c", TITLE)

    def wait(self, timeout=30):
        try:
            return self.proc.wait(max(timeout, MIN_WAIT))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the program did not end")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
        self.console.close()

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def probe_png(path, points=()):
    """Size, pixels (blue, green, red) at the points, and the frame stamp of
    the picture area, read by the probe tool built beside the tests."""
    tool = os.environ["SLATEVIEW_PNG_PROBE"]
    args = [tool, path] + [f"{x},{y}" for x, y in points]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout.split("\n")
    width, height = map(int, out[0].split())
    pixels = [tuple(map(int, line.split())) for line in out[1:1 + len(points)]]
    stamp = int(out[1 + len(points)])
    return width, height, pixels, stamp



class StreamWatcher:
    """Reads /stream on a thread of its own and keeps every JPEG with the
    monotonic time it arrived; stamps are read on demand."""

    def __init__(self, port):
        import threading
        self.pictures = []  # (arrival time, jpeg bytes)
        self.lock = threading.Lock()
        self.stopping = False
        self.response = urllib.request.urlopen(f"http://127.0.0.1:{port}/stream", timeout=10)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            while not self.stopping:
                line = self.response.readline()
                if not line:
                    return
                if not line.lower().startswith(b"content-length:"):
                    continue
                size = int(line.split(b":", 1)[1])
                self.response.readline()  # blank line before the body
                body = self.response.read(size)
                with self.lock:
                    self.pictures.append((time.monotonic(), body))
        except (OSError, ValueError):
            return

    def count(self):
        with self.lock:
            return len(self.pictures)

    def picture(self, index):
        with self.lock:
            return self.pictures[index]

    def wait_for_count(self, count, timeout=30):
        wait_until(lambda: self.count() >= count, timeout, f"{count} stream pictures")

    def stamp(self, index):
        jpeg = self.picture(index)[1]
        fd, path = tempfile.mkstemp(suffix=".jpg")
        with os.fdopen(fd, "wb") as f:
            f.write(jpeg)
        try:
            return probe_png(path)[3]
        finally:
            os.unlink(path)

    def close(self):
        self.stopping = True
        try:
            self.response.close()
        except OSError:
            pass
