#!/usr/bin/env python3
"""The real program (camera emulator, window under Xvfb) under a limit of
NOFILE descriptors (default 256), with IDLE connections that send nothing
and VIEWERS stream viewers (default 300 each): how many viewers stream and
how many are told "busy", and the latency of "/state" and "/cmd" (100 each,
2 s limit) meanwhile.
  bench/web/descriptor_limit.py BUILD_DIR [NOFILE [IDLE [VIEWERS]]]"""
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "support"))
from run_support import copy_program, free_port  # noqa: E402


def timed(port, target):
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(b"GET " + target + b" HTTP/1.1\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
    except OSError:
        return None
    return (time.monotonic() - start) * 1000 if data.startswith(b"HTTP/1.1 200 OK") else None


def summary(name, times):
    done = sorted(t for t in times if t is not None)
    if not done:
        return "%s: none of %d answered" % (name, len(times))
    pick = lambda q: done[min(len(done) - 1, int(q * len(done)))]
    return "%s: %d of %d answered, median %.2f ms, p99 %.2f ms, slowest %.2f ms" % (
        name, len(done), len(times), pick(0.5), pick(0.99), done[-1])


def main():
    build = sys.argv[1]
    nofile = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    idle = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    viewers = int(sys.argv[4]) if len(sys.argv) > 4 else 300
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4 * (idle + viewers) + 256), hard))
    work = tempfile.mkdtemp()
    copy_program(build, work)
    port = free_port()
    # Xvfb keeps the usual limit; only the program gets the low one.
    xvfb = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", "sh", "-c",
                             "prlimit --nofile=%d:%d %s/slateview --port %d --run-seconds 120" %
                             (nofile, nofile, work, port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    clients = []
    try:
        deadline = time.monotonic() + 30
        while timed(port, b"/state") is None:
            if time.monotonic() > deadline:
                raise SystemExit("the program did not answer")
            time.sleep(0.1)
        time.sleep(2)
        for _ in range(idle):
            clients.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        streams = busy = other = 0
        watching = []
        for _ in range(viewers):
            try:
                v = socket.create_connection(("127.0.0.1", port), timeout=5)
                v.sendall(b"GET /stream HTTP/1.1\r\n\r\n")
                watching.append(v)
            except OSError:
                other += 1
        for v in watching:
            try:
                first = v.recv(64)
            except OSError:
                first = b""
            if first.startswith(b"HTTP/1.1 200 OK"):
                streams += 1
            elif first.startswith(b"HTTP/1.1 503"):
                busy += 1
            else:
                other += 1
        clients += watching
        state, command = [], []
        for _ in range(100):
            state.append(timed(port, b"/state"))
            command.append(timed(port, b"/cmd?c=hello"))
        print("limit %d descriptors, %d idle connections, %d viewers: %d stream, %d busy, "
              "%d without an answer" % (nofile, idle, viewers, streams, busy, other))
        print(summary("/state", state))
        print(summary("/cmd", command))
    finally:
        for c in clients:
            c.close()
        os.killpg(xvfb.pid, 15)
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
