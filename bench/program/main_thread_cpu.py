#!/usr/bin/env python3
"""CPU time of the program's main thread while it runs live with the
emulated camera and nobody watching: the program runs from a copy of the
build folder under Xvfb with a window manager; after a warm-up, the main
thread's user and system time are read from /proc over the measured span.

    bench/program/main_thread_cpu.py BUILD_DIR [SECONDS] [--fullscreen] [--no-camera] [--playback]

With --playback it records a clip first and measures it playing (at 1/30,
in a loop). Prints the main thread's share of one core and the whole
process's."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "program"))
import harness  # noqa: E402


def cpu_seconds(path):
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of stat; the split starts at field 3.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def span_cpu(program, seconds):
    """The main thread's and the whole process's CPU seconds over a span of
    about seconds, and the span's length."""
    pid = program.proc.pid
    main_stat, whole_stat = f"/proc/{pid}/task/{pid}/stat", f"/proc/{pid}/stat"
    main0, whole0, t0 = cpu_seconds(main_stat), cpu_seconds(whole_stat), time.monotonic()
    time.sleep(seconds)
    main1, whole1, t1 = cpu_seconds(main_stat), cpu_seconds(whole_stat), time.monotonic()
    return main1 - main0, whole1 - whole0, t1 - t0


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = [a for a in sys.argv[1:] if a.startswith("--")]
    harness.BUILD_DIR = os.path.abspath(args[0])
    seconds = float(args[1]) if len(args) > 1 else 10.0
    display = harness.Display()
    program = None
    try:
        env = {"VXCEMU_CAMERAS": "0"} if "--no-camera" in flags else None
        program = harness.Program(display, ["--fullscreen"] if "--fullscreen" in flags else [], env)
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("mode") == "live", what="live")
        if "--playback" in flags:
            program.record_clip()
        time.sleep(2.0)  # start-up work and the first pictures are not the steady state
        main_cpu, whole_cpu, span = span_cpu(program, seconds)
        print(f"main thread: {main_cpu:.2f} s CPU over {span:.1f} s = {main_cpu / span:.3f} core")
        print(f"whole process: {whole_cpu / span:.3f} core")
    finally:
        if program:
            program.cleanup()
        display.close()


if __name__ == "__main__":
    main()
