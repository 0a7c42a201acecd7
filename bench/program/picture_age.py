#!/usr/bin/env python3
"""Picture age on /stream and in the window, on the camera emulator's own
clock (VXCEMU_CLOCK), from the first moment of a run: each run starts the
program from a copy of the build folder on an Xvfb of its own, a stream
viewer that connects as soon as the server listens (bench_web_frame_age
--wait-for-server) and a reader of the window's picture (bench_window_age).

    bench/program/picture_age.py BUILD_DIR [RUNS] [SECONDS] [--cpus LIST] [--path]

BUILD_DIR is a build configured with -DSLATEVIEW_BENCH=ON. RUNS (default
10) runs of SECONDS (default 3) each; --cpus pins the program to those
cores (taskset). Prints per run the oldest stream picture after the
viewer's first 0.5 s, then over all runs the median, 95th percentile and
maximum of the stream's and the window's ages, and how many runs kept
every stream picture after the first 0.5 s under 100 ms.

--path preloads bench_path_trace into the program and splits each stream
picture's age into its stages: capture to the library's hand-over, to the
loop's decode, to the start of its JPEG encoding, the encoding, and from
there to the viewer (hand-over, stream thread, socket)."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "support"))
from run_support import copy_program, free_port, start_xvfb  # noqa: E402


def figures(ages):
    if not ages:
        return "no pictures"
    ages = sorted(ages)
    return "median %.1f ms, p95 %.1f ms, max %.1f ms (%d pictures)" % (
        ages[(len(ages) - 1) // 2], ages[int(0.95 * (len(ages) - 1))], ages[-1], len(ages))


def read_ages(path, raw=False):
    """(seconds since connecting or the first sample, age ms), with the
    frame's capture index when raw, per line."""
    out = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                t, age, k = line.split()
                out.append((float(t), float(age), int(k)) if raw else (float(t), float(age)))
    return out


def read_path(work):
    """The path marks of one run: first delivery, decode and encoding per frame."""
    delivered, decoded, encoded = {}, {}, {}
    path = os.path.join(work, "path.txt")
    if not os.path.exists(path):
        return delivered, decoded, encoded
    with open(path) as f:
        for line in f:
            fields = line.split()
            k = int(fields[1])
            if fields[0] == "deliver":
                delivered.setdefault(k, float(fields[2]))
            elif fields[0] == "decode":
                decoded.setdefault(k, float(fields[2]))
            elif fields[0] == "encode":
                encoded.setdefault(k, (float(fields[2]), float(fields[3])))
    return delivered, decoded, encoded


STAGES = ["capture to hand-over", "hand-over to decode", "decode to encoding", "encoding",
          "encoded to viewer"]


def stages_of(work, stream_raw):
    """Per stage, the ms each stream picture of the run spent in it."""
    with open(os.path.join(work, "clock.txt")) as f:
        zero = float(f.readline().split(" at ")[1])
    delivered, decoded, encoded = read_path(work)
    out = {name: [] for name in STAGES}
    for _, age, k in stream_raw:
        captured = zero + k / 1000.0
        arrived = captured + age / 1000.0
        if k not in delivered or k not in decoded or k not in encoded:
            continue
        marks = [captured, delivered[k], decoded[k], encoded[k][0], encoded[k][1], arrived]
        for i, name in enumerate(STAGES):
            out[name].append(1000.0 * (marks[i + 1] - marks[i]))
    return out


def one_run(build, seconds, cpus, work, path=False):
    copy_program(build, work)
    xvfb, display = start_xvfb()
    clock = os.path.join(work, "clock.txt")
    env = dict(os.environ, DISPLAY=display, VXCEMU_CLOCK=clock,
               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/slateview-bench-bus")
    if path:
        env["LD_PRELOAD"] = os.path.join(build, "bench", "program", "libbench_path_trace.so")
        env["SLATEVIEW_PATH_TRACE"] = os.path.join(work, "path.txt")
    port = free_port()
    stream_ages = os.path.join(work, "stream.txt")
    window_ages = os.path.join(work, "window.txt")
    tools = os.path.join(build, "bench")
    try:
        viewer = subprocess.Popen([os.path.join(tools, "web", "bench_web_frame_age"), str(port), clock,
                                   str(seconds), "--wait-for-server", "--ages", stream_ages],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        command = [os.path.join(work, "slateview"), "--port", str(port), "--run-seconds", str(seconds + 5)]
        if cpus:
            command = ["taskset", "-c", cpus] + command
        program_env = env
        env = {n: v for n, v in env.items() if n not in ("LD_PRELOAD", "SLATEVIEW_PATH_TRACE")}
        program = subprocess.Popen(command, env=program_env, cwd=work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = subprocess.Popen([os.path.join(tools, "program", "bench_window_age"), clock,
                                   str(seconds), "--ages", window_ages], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for p in (viewer, window, program):
            p.wait(timeout=seconds + 180)
    finally:
        xvfb.terminate()
        xvfb.wait()
    stream = read_ages(stream_ages)
    stages = stages_of(work, read_ages(stream_ages, raw=True)) if path else {}
    return stream, read_ages(window_ages), stages


def main():
    args = [a for a in sys.argv[1:]]
    path = "--path" in args
    if path:
        args.remove("--path")
    cpus = None
    if "--cpus" in args:
        at = args.index("--cpus")
        cpus = args[at + 1]
        del args[at:at + 2]
    build = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 10
    seconds = float(args[2]) if len(args) > 2 else 3.0
    stream_all, window_all = [], []
    stages_all = {name: [] for name in STAGES}
    good = 0
    for run in range(runs):
        work = tempfile.mkdtemp(prefix="slateview-age-")
        try:
            stream, window, stages = one_run(build, seconds, cpus, work, path)
            for name, values in stages.items():
                stages_all[name] += values
        finally:
            shutil.rmtree(work, ignore_errors=True)
        after = [age for t, age in stream if t >= 0.5]
        oldest = max(after) if after else float("nan")
        first = stream[0][0] if stream else float("nan")
        if after and oldest < 100.0:
            good += 1
        print("run %d: stream %d pictures (first after %.2f s), oldest after 0.5 s %.1f ms; window %d samples"
              % (run + 1, len(stream), first, oldest, len(window)))
        sys.stdout.flush()
        stream_all += [age for _, age in stream]
        window_all += [age for _, age in window]
    print("stream, age on arrival: " + figures(stream_all))
    print("window, age on screen:  " + figures(window_all))
    print("runs with every stream picture after 0.5 s under 100 ms: %d of %d" % (good, runs))
    if path:
        for name in STAGES:
            print("  %-22s %s" % (name + ":", figures(stages_all[name])))


if __name__ == "__main__":
    main()
