"""Runs the real program under Xvfb with a window manager, from its own copy
of the build folder, and drives it with keys, window commands and HTTP."""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import run_support  # noqa: E402
from run_support import MIN_WAIT, free_port  # noqa: E402,F401 (the tests take them from here)

TITLE = "VIRELUX TQ-3 - tablet record and play"
BUILD_DIR = os.environ.get("SLATEVIEW_BUILD_DIR", "")


# Programs still running: a wait that times out shows the end of their run
# logs, which go away with their folders.
_running = []


def _running_tails():
    return "".join(p.log_tail() for p in _running)


def wait_until(predicate, timeout, what):
    return run_support.wait_until(predicate, timeout, what, _running_tails)


class Display:
    """An Xvfb server with openbox on a display number of its own."""

    def __init__(self, width=1920, height=1080, attempts=5):
        # Xvfb -displayfd takes no lock file and picks a number by the sockets
        # it can bind: one that starts while others of that number start or
        # stop may come up where no client reaches it (openbox then ends at
        # once). Such a display is given up for another, a few times at most.
        for attempt in range(1, attempts + 1):
            try:
                self.start(width, height)
                return
            except AssertionError as e:
                self.close()
                if attempt == attempts:
                    raise AssertionError("%s (attempt %d of %d)" % (e, attempt, attempts)) from None

    def start(self, width, height):
        # What they say (openbox on its standard output), kept to tell why a
        # display did not come up.
        self.errors = {name: tempfile.TemporaryFile() for name in ("Xvfb", "openbox")}
        self.wm = None
        self.xvfb, self.name = run_support.start_xvfb(width, height, self.errors["Xvfb"])
        if not self.name:
            raise AssertionError("Xvfb did not start" + self.report())
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=self.errors["openbox"], stderr=subprocess.STDOUT)

        def up():
            if self.wm.poll() is not None or self.xvfb.poll() is not None:
                raise AssertionError("no window manager on " + self.name)
            return subprocess.run(["wmctrl", "-m"], env=self.env, capture_output=True).returncode == 0
        try:
            wait_until(up, 20, "the window manager on " + self.name)
        except AssertionError as e:
            raise AssertionError(str(e) + self.report()) from None

    def report(self):
        """Whether Xvfb and openbox still run, and the end of what they said."""
        text = ""
        for name, proc in (("Xvfb", self.xvfb), ("openbox", self.wm)):
            if proc is None:
                continue
            code = proc.poll()
            errors = self.errors[name]
            errors.seek(0)
            said = errors.read().decode(errors="replace").splitlines()[-10:]
            text += "\n%s %s; its last lines:\n  %s" % (
                name, "still runs" if code is None else "ended with %d" % code, "\n  ".join(said))
        return text

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True)

    def close(self):
        for p in (self.wm, self.xvfb):
            if p is None:
                continue
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        for errors in self.errors.values():
            errors.close()


class DisplayTest(unittest.TestCase):
    """Tests that share one display, made for their class."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()


class Program:
    """One run of slateview from a private copy of the build folder."""

    def __init__(self, display, args, env=None, port=None):
        self.display = display
        self.dir = tempfile.mkdtemp(prefix="slateview-run-")
        run_support.copy_program(BUILD_DIR, self.dir)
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
        _running.append(self)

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

    def log_tail(self, lines=40):
        path = self.log_path()
        if not path:
            return "\n%s: no run log yet" % self.dir
        with open(path, encoding="utf-8", errors="replace") as f:
            tail = f.read().splitlines()[-lines:]
        return "\nthe end of %s:\n  %s" % (path, "\n  ".join(tail))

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

    def record_clip(self, send=None, attempts=5):
        """Records a clip (send makes the request, "rec" by default) and
        returns its first playback state, as run_support.record_clip does."""
        def state():
            try:
                return self.state()
            except OSError:
                return None
        return run_support.record_clip(send or (lambda: self.command("rec")), self.command, state, attempts,
                                       _running_tails)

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
        if self in _running:
            _running.remove(self)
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
