#!/usr/bin/env python3
"""CPU time of the program's main thread at zoom 1 and zoom 4, live and in
playback (the clip playing at 1/30 unless --speed says otherwise), with the
emulated camera, from a copy of the build folder under Xvfb with a window
manager. One run per mode; within it, spans at zoom 1 and at zoom 4 take
turns (PAIRS of each, SECONDS long, after the state shows the zoom and a
short settling), so that the machine's changing load falls on both alike;
the main thread's time is read from /proc as bench/program/main_thread_cpu.py
does. Prints the median of each zoom and of the pairs' differences.

    bench/program/zoom_cpu.py BUILD_DIR [SECONDS] [--pairs=N] [--viewer] [--speed=1..5]

--viewer keeps one stream viewer connected, so the stream's pictures are
encoded (and zoomed) too."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import main_thread_cpu  # noqa: E402
from main_thread_cpu import harness  # noqa: E402


def shares(program, seconds):
    """The main thread's and the whole process's share of one core over a span."""
    main, whole, span = main_thread_cpu.span_cpu(program, seconds)
    return main / span, whole / span


def measure(display, mode, seconds, pairs, viewer, speed):
    program = harness.Program(display, [])
    watcher = None
    spans = {1: [], 4: []}
    try:
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("mode") == "live" and s.get("camera"), what="live")
        if mode == "playback":
            program.record_clip()
            program.command(f"s{speed}")
        if viewer:
            watcher = harness.StreamWatcher(program.port)
        time.sleep(2.0)  # the first pictures and a new clip are not the steady state
        for _ in range(pairs):
            for zoom, token in ((1, "zoom1"), (4, "zoom4at400x300")):
                program.command(token)
                program.wait_for_state(lambda s: s.get("zoom") == zoom, what=f"zoom {zoom}")
                time.sleep(0.3)
                spans[zoom].append(shares(program, seconds))
        return spans
    finally:
        if watcher:
            watcher.close()
        program.cleanup()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = dict((a[2:].split("=", 1) + [""])[:2] for a in sys.argv[1:] if a.startswith("--"))
    harness.BUILD_DIR = os.path.abspath(args[0])
    seconds = float(args[1]) if len(args) > 1 else 5.0
    pairs = int(flags.get("pairs") or 6)
    speed = int(flags.get("speed") or 3)
    viewer = "viewer" in flags
    display = harness.Display()
    try:
        results = {mode: measure(display, mode, seconds, pairs, viewer, speed) for mode in ("live", "playback")}
    finally:
        display.close()
    print(f"{pairs} pairs of {seconds:.0f} s spans per mode, medians; stream viewer: {'one' if viewer else 'none'}")
    for mode, spans in results.items():
        main = {zoom: statistics.median(s[0] for s in spans[zoom]) for zoom in (1, 4)}
        whole = {zoom: statistics.median(s[1] for s in spans[zoom]) for zoom in (1, 4)}
        difference = statistics.median(b[0] - a[0] for a, b in zip(spans[1], spans[4]))
        print(f"{mode:8s} main thread: zoom 1 {main[1]:.3f} core, zoom 4 {main[4]:.3f} core, "
              f"zoom 4 - zoom 1 {difference:+.3f}; whole process {whole[1]:.3f} / {whole[4]:.3f}")


if __name__ == "__main__":
    main()
