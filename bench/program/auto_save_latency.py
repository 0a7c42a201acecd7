#!/usr/bin/env python3
"""Seconds from an event in front of the camera to its saved clip, with
nobody touching anything: the program runs from a copy of the build folder
under Xvfb with --auto --auto-save, the emulator's still scene and one event
(a ball crossing the picture) at a known frame of the camera clock, whose
time comes from the emulator's capture clock (VXCEMU_CLOCK, the same steady
clock as Python's monotonic clock on Linux). Polled every 10 ms:

  - the saved AVI (its final name, given only when it is complete),
  - the saved MP4, when the build writes one,
  - the clip's player page answering (GET /clips/NAME, 200).

    bench/program/auto_save_latency.py BUILD_DIR [RUNS] [-- PROGRAM OPTIONS]

Prints one line per run and the median of each figure."""

import glob
import os
import statistics
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "program"))
import harness  # noqa: E402

EVENT_SECONDS = 6.0


def capture_clock(path):
    """Steady-clock seconds of frame 0, once the emulator has written it."""
    try:
        with open(path) as f:
            line = f.read().strip()
    except OSError:
        return None
    return float(line.rsplit(" ", 1)[1]) if line.startswith("capture clock: frame 0 at ") else None


def page_answers(port, name):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/clips/{name}", timeout=2) as r:
            return r.status == 200
    except (urllib.error.URLError, OSError):
        return False


def one_run(display, extra):
    clock_path = os.path.join(display_tmp(), "clock-%d.txt" % time.monotonic_ns())
    env = {"VXCEMU_SCENE": "still", "VXCEMU_EVENTS": "%.3f" % EVENT_SECONDS, "VXCEMU_CLOCK": clock_path}
    program = harness.Program(display, ["--auto", "--auto-save"] + extra, env)
    try:
        program.wait_for_window()
        frame0 = harness.wait_until(lambda: capture_clock(clock_path), 30, "the capture clock")
        event = frame0 + EVENT_SECONDS
        logs = os.path.join(program.dir, "logs")
        found = {}
        deadline = event + 60.0
        while time.monotonic() < deadline and len(found) < 3:
            now = time.monotonic()
            avis = [p for p in glob.glob(os.path.join(logs, "clip_*.avi")) if ".tmp." not in p]
            if avis and "avi" not in found:
                found["avi"] = now - event
            mp4s = [p for p in glob.glob(os.path.join(logs, "clip_*.mp4")) if ".tmp." not in p]
            if mp4s and "mp4" not in found:
                found["mp4"] = now - event
            if avis and "page" not in found and page_answers(program.port, os.path.basename(avis[0])[:-4]):
                found["page"] = now - event
            if "avi" in found and "page" in found and "mp4" not in found and now - event > found["avi"] + 20:
                break  # this build writes no MP4
            time.sleep(0.01)
        trigger = next((m for m in program.messages() if m.startswith("auto trigger: ")), "no trigger")
        return found, trigger
    finally:
        program.cleanup()
        try:
            os.unlink(clock_path)
        except OSError:
            pass


def display_tmp():
    return os.environ.get("TMPDIR", "/tmp")


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    harness.BUILD_DIR = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 3
    display = harness.Display()
    results = []
    try:
        for i in range(runs):
            found, trigger = one_run(display, extra)
            results.append(found)
            print("run %d: %s; %s" % (i + 1, trigger, ", ".join("%s %.2f s" % kv for kv in sorted(found.items()))))
    finally:
        display.close()
    for key in ("avi", "mp4", "page"):
        values = [r[key] for r in results if key in r]
        if values:
            print("%s: median %.2f s, worst %.2f s over %d runs" % (key, statistics.median(values), max(values),
                                                                   len(values)))


if __name__ == "__main__":
    main()
