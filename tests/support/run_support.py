"""What the Python tests and the benchmarks share: waits that give a loaded
machine its time, free ports, the program copied out of its build folder and
a bare X server."""

import glob
import os
import shutil
import socket
import subprocess
import time

# A limit only ends a wait that would never succeed: on a loaded machine
# anything may take long, so no wait gives up in less than two minutes.
MIN_WAIT = 120


def wait_until(predicate, timeout, what, details=lambda: ""):
    """The predicate's first true value. After max(timeout, MIN_WAIT)
    seconds an AssertionError names what was awaited, followed by details()
    (what the caller can tell about the moment)."""
    deadline = time.monotonic() + max(timeout, MIN_WAIT)
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what + details())


def record_clip(record, command, state, attempts=5, details=lambda: ""):
    """Records a clip and returns its first playback state: record() makes
    the request, command(token) sends a token, state() reads the state
    document (None while it cannot). A busy machine may starve the camera
    through the whole window: the clip proper is then empty (n = 0), and
    another one is recorded, a few times at most."""
    def in_mode(mode):
        s = state()
        return s if s and s["mode"] == mode else None
    for _ in range(attempts):
        record()
        playback = wait_until(lambda: in_mode("playback"), 60, "playback", details)
        if playback["n"] > 0:
            return playback
        command("live")
        wait_until(lambda: in_mode("live"), 60, "live", details)
    raise AssertionError("the camera delivered nothing in %d clips" % attempts + details())


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def copy_program(build, folder):
    """The program and the camera library beside it, from a build folder into
    folder (the library's version links stay links)."""
    names = ["slateview"] + [os.path.basename(p) for p in glob.glob(os.path.join(build, "libVXCLIB.so*"))]
    for name in names:
        src = os.path.join(build, name)
        dst = os.path.join(folder, name)
        if os.path.islink(src):
            os.symlink(os.readlink(src), dst)
        else:
            shutil.copy2(src, dst)


def start_xvfb(width=1920, height=1080, output=subprocess.DEVNULL):
    """An Xvfb server on a display number of its own: the process and its
    display name (":N"), or the process and "" when it did not start. What
    it says goes to output."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=output, stderr=subprocess.STDOUT)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    return xvfb, (":" + number if number else "")
