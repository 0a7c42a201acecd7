#!/usr/bin/env python3
"""The server (serve_probe) in a process of its own under a descriptor limit,
flooded from outside.

1. 256 descriptors, 300 connections that send nothing and 300 stream
   viewers: "/state" and "/cmd" are still answered, the viewers beyond the
   server's room are told "busy", and accept never runs out of descriptors.
2. 64 descriptors, of which the probe itself takes all but 8 (as another
   part of the program could), and 120 connections that send nothing:
   accept runs short; that is logged once, and "/state" is still answered
   while the idle connections stay, and after they have gone.

accept_limit_test.py SERVE_PROBE"""
import resource
import socket
import subprocess
import sys
import threading
import time

STREAM_HEADER = b"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace"
BUSY = b"HTTP/1.1 503 Service Unavailable\r\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ask(port, target, late=False, timeout=20):
    """The whole answer to one GET, and what ended it: "closed" after the
    server's end of stream, or the error (a reset, a time-out). A late
    request is sent a while after connecting, as from a slow client: the
    server has most likely accepted the connection before it arrives."""
    data = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            if late:
                time.sleep(0.2)
            s.sendall(b"GET " + target + b" HTTP/1.1\r\n\r\n")
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    return data, "closed"
                data += chunk
    except OSError as e:
        return data, "%s after %d bytes" % (type(e).__name__, len(data))


class Probe:
    def __init__(self, probe, nofile, *args):
        self.port = free_port()
        self.proc = subprocess.Popen(
            ["prlimit", "--nofile=%d:%d" % (nofile, nofile), probe, str(self.port)] + list(args),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.reader = threading.Thread(target=lambda: self.lines.extend(self.proc.stdout),
                                       daemon=True)
        self.reader.start()

    def wait_for(self, text, seconds=30):
        deadline = time.monotonic() + seconds
        while not any(text in l for l in self.lines):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise SystemExit("FAILED: no %r from the probe: %r" % (text, self.lines))
            time.sleep(0.05)

    def count(self, text):
        return len([l for l in self.lines if text in l])

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=5)


def connect(port, n, request=b""):
    clients = []
    for _ in range(n):
        clients.append(socket.create_connection(("127.0.0.1", port), timeout=30))
        if request:
            clients[-1].sendall(request)
    return clients


def first_bytes(s, size):
    """What the server sends first, or b"" when it closes (or says nothing
    for 30 s)."""
    data = b""
    try:
        while len(data) < size:
            chunk = s.recv(size - len(data))
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data


def remote_answers(port, failures, when, rounds):
    for i in range(rounds):
        data, end = ask(port, b"/state", late=i % 2 == 1)
        if not data.startswith(b"HTTP/1.1 200 OK"):
            failures.append("%s: /state %d unanswered (%s: %r)" % (when, i, end, data[:80]))
            return
        data, end = ask(port, b"/cmd?c=rec", late=i % 2 == 0)
        if not data.endswith(b"\r\n\r\nok"):
            failures.append("%s: /cmd %d unanswered (%s: %r)" % (when, i, end, data[:80]))
            return


def idle_and_viewers(probe_path, failures):
    probe = Probe(probe_path, 256)
    clients = []
    try:
        probe.wait_for("listening")
        clients += connect(probe.port, 300)
        viewers = connect(probe.port, 300, b"GET /stream HTTP/1.1\r\n\r\n")
        clients += viewers
        remote_answers(probe.port, failures, "300 idle and 300 viewers", 10)
        firsts = [first_bytes(v, len(STREAM_HEADER)) for v in viewers]
        streams = sum(1 for f in firsts if f == STREAM_HEADER)
        busy = sum(1 for f in firsts if f.startswith(BUSY))
        if streams == 0 or busy == 0:
            failures.append("viewers: %d streams, %d busy, %d closed" % (
                streams, busy, firsts.count(b"")))
        if probe.count("cannot accept"):
            failures.append("accept ran out of descriptors: the server took more than its share")
        print("256 descriptors: %d viewers streamed, %d told busy" % (streams, busy))
    finally:
        for c in clients:
            c.close()
        probe.stop()
    if failures:
        print("".join(probe.lines))


def shortage(probe_path, failures):
    probe = Probe(probe_path, 64, "", "8")
    clients = []
    try:
        probe.wait_for("probe: holding")
        clients += connect(probe.port, 120)
        probe.wait_for("cannot accept")
        remote_answers(probe.port, failures, "during the shortage", 5)
        if probe.count("cannot accept") != 1:
            failures.append("one line per shortage, got %d" % probe.count("cannot accept"))
        for c in clients:
            c.close()
        clients.clear()
        remote_answers(probe.port, failures, "after the idle clients left", 20)
    finally:
        for c in clients:
            c.close()
        probe.stop()
    if failures:
        print("".join(probe.lines))


def main():
    # This side holds 600 sockets at once.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < 2048:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(2048, hard), hard))
    failures = []
    idle_and_viewers(sys.argv[1], failures)
    shortage(sys.argv[1], failures)
    if failures:
        raise SystemExit("FAILED: " + "; ".join(failures))
    print("accept under a descriptor limit: ok")


if __name__ == "__main__":
    main()
