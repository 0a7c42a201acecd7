#!/usr/bin/env python3
"""CPU time of the program's main thread at zoom 1 and zoom 4, live and in
playback (the clip playing at the default 1/30), with the emulated camera:
each case is one run from a copy of the build folder under Xvfb with a
window manager, measured as bench/program/main_thread_cpu.py does after a
warm-up; the cases take turns, REPEAT rounds, and the median is printed.

    bench/program/zoom_cpu.py BUILD_DIR [SECONDS] [--repeat=N] [--viewer] [--speed=1..5]

--viewer keeps one stream viewer connected, so the stream's pictures are
encoded (and zoomed) too."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import main_thread_cpu  # noqa: E402
from main_thread_cpu import harness  # noqa: E402


def measure(display, mode, zoom, seconds, viewer, speed):
    program = harness.Program(display, [])
    watcher = None
    try:
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("mode") == "live" and s.get("camera"), what="live")
        if mode == "playback":
            program.command("rec")
            program.wait_for_state(lambda s: s.get("mode") == "playback", what="playback")
            program.command(f"s{speed}")
        if zoom > 1:
            program.command(f"zoom{zoom}at400x300")
        program.wait_for_state(lambda s: s.get("zoom") == zoom, what=f"zoom {zoom}")
        if viewer:
            watcher = harness.StreamWatcher(program.port)
        time.sleep(2.0)  # the first pictures and a new clip are not the steady state
        pid = program.proc.pid
        main_stat = f"/proc/{pid}/task/{pid}/stat"
        whole_stat = f"/proc/{pid}/stat"
        main0, whole0 = main_thread_cpu.cpu_seconds(main_stat), main_thread_cpu.cpu_seconds(whole_stat)
        t0 = time.monotonic()
        time.sleep(seconds)
        main1, whole1 = main_thread_cpu.cpu_seconds(main_stat), main_thread_cpu.cpu_seconds(whole_stat)
        span = time.monotonic() - t0
        return (main1 - main0) / span, (whole1 - whole0) / span
    finally:
        if watcher:
            watcher.close()
        program.cleanup()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = dict((a[2:].split("=", 1) + [""])[:2] for a in sys.argv[1:] if a.startswith("--"))
    harness.BUILD_DIR = os.path.abspath(args[0])
    seconds = float(args[1]) if len(args) > 1 else 10.0
    repeat = int(flags.get("repeat") or 3)
    speed = int(flags.get("speed") or 3)
    viewer = "viewer" in flags
    cases = [(mode, zoom) for mode in ("live", "playback") for zoom in (1, 4)]
    results = {case: [] for case in cases}
    display = harness.Display()
    try:
        for _ in range(repeat):
            for case in cases:
                results[case].append(measure(display, case[0], case[1], seconds, viewer, speed))
    finally:
        display.close()
    print(f"{seconds:.0f} s per run, {repeat} runs each, median; viewer: {'one' if viewer else 'none'}")
    for mode in ("live", "playback"):
        main = {zoom: statistics.median(r[0] for r in results[(mode, zoom)]) for zoom in (1, 4)}
        whole = {zoom: statistics.median(r[1] for r in results[(mode, zoom)]) for zoom in (1, 4)}
        print(f"{mode:8s} main thread: zoom 1 {main[1]:.3f} core, zoom 4 {main[4]:.3f} core, "
              f"difference {main[4] - main[1]:+.3f}; whole process: {whole[1]:.3f} / {whole[4]:.3f}")


if __name__ == "__main__":
    main()
