#!/usr/bin/env python3
"""The whole program under load, pinned to a few cores: SECONDS (default 60)
live with VIEWERS (default 10) stream viewers, one recording played back and
saved, then live again. The program runs from a copy of the build folder on
an Xvfb of its own, pinned with taskset to CPUS; the viewers run on the
other cores, so that they do not take the program's.

    bench/program/load.py BUILD_DIR [--cpus 0,1] [--seconds 60] [--viewers 10]

BUILD_DIR is a build configured with -DSLATEVIEW_BENCH=ON. Prints the
camera's totals (frames received, dropped, late), the pictures a second per
viewer, the control loop's iterations a second (key polls, counted by
bench_web_loop_counter) and the save's time (from its start line to its
"clip saved" line)."""

import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "support"))
from run_support import copy_program, free_port, start_xvfb  # noqa: E402


def get(port, path):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=10) as r:
            return r.read()
    except OSError:
        return None


def state(port):
    body = get(port, "/state")
    return json.loads(body) if body else None


def wait_for(what, check, timeout=300):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit("timed out waiting for " + what)


def log_time(line):
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")


def read_count(path):
    try:
        with open(path) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 0


def main():
    args = sys.argv[1:]
    options = {"--cpus": "0,1", "--seconds": "60", "--viewers": "10"}
    for name in list(options):
        if name in args:
            at = args.index(name)
            options[name] = args[at + 1]
            del args[at:at + 2]
    build = os.path.abspath(args[0])
    cpus = options["--cpus"]
    seconds = float(options["--seconds"])
    viewers = int(options["--viewers"])
    pinned = set()
    for part in cpus.split(","):
        low, _, high = part.partition("-")
        pinned.update(range(int(low), int(high or low) + 1))
    others = sorted(set(os.sched_getaffinity(0)) - pinned)
    if not others:
        raise SystemExit("no cores left for the viewers")

    work = tempfile.mkdtemp(prefix="slateview-load-")
    xvfb = None
    program = None
    try:
        copy_program(build, work)
        xvfb, display = start_xvfb()
        port = free_port()
        loops = os.path.join(work, "loops")
        env = dict(os.environ, DISPLAY=display, SLATEVIEW_LOOP_COUNT=loops,
                   LD_PRELOAD=os.path.join(build, "bench", "web", "libbench_web_loop_counter.so"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/slateview-bench-bus")
        program = subprocess.Popen(["taskset", "-c", cpus, os.path.join(work, "slateview"), "--port", str(port),
                                    "--run-seconds", str(seconds + 12)], env=env, cwd=work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the program's first state", lambda: state(port))
        time.sleep(1.0)  # past the start-up's own work
        started = time.monotonic()
        loops_before = read_count(loops)
        viewer_tool = subprocess.Popen(
            ["taskset", "-c", ",".join(map(str, others)),
             os.path.join(build, "bench", "web", "bench_web_fanout_viewers"), str(port), str(viewers),
             str(seconds)], stdout=subprocess.PIPE, text=True)

        # One recording, played back and saved, then live again.
        time.sleep(min(5.0, seconds / 4))
        get(port, "/cmd?c=rec")
        wait_for("playback", lambda: (state(port) or {}).get("mode") == "playback")
        get(port, "/cmd?c=save")
        log_dir = os.path.join(work, "logs")

        def log_lines():
            logs = [n for n in os.listdir(log_dir) if n.endswith(".log")]
            with open(os.path.join(log_dir, logs[0]), encoding="utf-8") as f:
                return f.read().splitlines()

        wait_for("the save's end",
                 lambda: any(re.search(r"  clip save(d:| failed| refused)", l) for l in log_lines()))
        get(port, "/cmd?c=live")

        viewers_out = viewer_tool.communicate()[0].strip()
        span = time.monotonic() - started
        loops_after = read_count(loops)
        program.wait(timeout=seconds + 120)
        lines = log_lines()
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    totals = next((l[25:] for l in lines if "  TQ-3 total:" in l), "no totals line")
    start = next((log_time(l) for l in lines if re.search(r"  clip save: .* \(\d+ frames\)$", l)), None)
    end = next((log_time(l) for l in lines if "  clip saved: " in l), None)
    save = "%.1f s" % (end - start).total_seconds() if start and end else "no save: " + \
        "; ".join(l[25:] for l in lines if "clip save" in l)
    print("cores %s, %d viewers, %.0f s" % (cpus, viewers, span))
    print("camera: " + totals)
    print(viewers_out)
    print("control loop: %.0f iterations a second" % ((loops_after - loops_before) / span))
    print("save: " + save)


if __name__ == "__main__":
    main()
