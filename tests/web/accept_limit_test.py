#!/usr/bin/env python3
"""Accept under a descriptor limit: the server (serve_probe, limited to 64
descriptors) is flooded with idle connections until accept fails for want
of descriptors. It must say so once, keep trying, and answer again as soon
as the idle clients have gone.  accept_limit_test.py SERVE_PROBE"""
import socket
import subprocess
import sys
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get_state(port, timeout):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(b"GET /state HTTP/1.1\r\n\r\n")
        data = b""
        while True:
            chunk = s.recv(4096)
            if not chunk:
                return data
            data += chunk


def main():
    probe = sys.argv[1]
    port = free_port()
    proc = subprocess.Popen(["prlimit", "--nofile=64:64", probe, str(port)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(proc.stdout), daemon=True)
    failures = []
    clients = []
    try:
        reader.start()
        deadline = time.monotonic() + 20
        while not any("listening" in l for l in lines):
            if time.monotonic() > deadline or proc.poll() is not None:
                raise SystemExit("FAILED: the server did not start: %r" % lines)
            time.sleep(0.05)

        # More idle clients than descriptors: the backlog holds the rest.
        for _ in range(120):
            clients.append(socket.create_connection(("127.0.0.1", port), timeout=10))
        deadline = time.monotonic() + 20
        while not any("cannot accept" in l for l in lines):
            if time.monotonic() > deadline:
                raise SystemExit("FAILED: no shortage was reported: %r" % lines)
            time.sleep(0.05)
        time.sleep(1.0)  # many retries of the same shortage
        shortage = [l for l in lines if "cannot accept" in l]
        if len(shortage) != 1:
            failures.append("one line per shortage, got %r" % shortage)

        for c in clients:
            c.close()
        clients.clear()
        answered = b""
        deadline = time.monotonic() + 30
        while b"200 OK" not in answered and time.monotonic() < deadline:
            try:
                answered = get_state(port, 5)
            except OSError:
                time.sleep(0.1)
        if b"200 OK" not in answered:
            failures.append("no answer after the idle clients left")
        for i in range(20):
            if b"200 OK" not in get_state(port, 10):
                failures.append("request %d after the shortage" % i)
                break
    finally:
        for c in clients:
            c.close()
        proc.stdin.close()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        reader.join(timeout=5)
    if failures:
        print("".join(lines))
        raise SystemExit("FAILED: " + "; ".join(failures))
    print("accept under a descriptor limit: ok")


if __name__ == "__main__":
    main()
