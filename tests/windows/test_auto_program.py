"""The Windows program under Wine in hands-free mode, with the emulator
DLL's moving scene and the trigger watching the ball's path: it records by
itself, replays the clip (the state document says so), goes back to live,
re-arms, and the token "autooff" switches the mode off."""
import json
import os
import re
import socket
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_support import PROGRAM_FILES, Folder, messages_of, read_log, wait_until  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class AutoProgram(unittest.TestCase):
    def setUp(self):
        self.folder = Folder(*PROGRAM_FILES)
        self.addCleanup(self.folder.remove)

    def test_records_replays_rearms_and_switches_off(self):
        port = free_port()
        program = self.folder.start("slateview.exe", "--port", str(port), "--auto", "--replay-speed", "2",
                                    "--replays", "1", "--rearm-seconds", "1", "--trigger-region",
                                    "440,180,350,380", "--trigger-level", "1", "--run-seconds", "600")
        self.addCleanup(program.stop)
        logs = self.folder.path("logs")

        def messages():
            for name in os.listdir(logs) if os.path.isdir(logs) else []:
                if name.endswith(".log"):
                    return messages_of(read_log(os.path.join(logs, name))[1])
            return []

        def logged(pattern, timeout=120):
            rx = re.compile(pattern)
            return wait_until(lambda: next((m for m in messages() if rx.search(m)), None), timeout,
                              "log line " + pattern)

        def state():
            if program.proc.poll() is not None:
                raise AssertionError("the program ended early:\n" + "\n".join(program.console()[-20:]))
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/state", timeout=5) as r:
                    return json.loads(r.read())
            except (OSError, ValueError):
                return None

        logged(r"^auto on$")
        logged(r"^auto trigger: frame \d+$")
        replaying = wait_until(lambda: (s := state()) and s["auto"] == 2 and s, 120, "the replay")
        self.assertEqual((replaying["mode"], replaying["speed"], replaying["trigger"]), ("playback", 1, 200))
        logged(r"^back to live$")
        logged(r"^auto re-armed$")
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/cmd?c=autooff", timeout=5) as r:
            self.assertEqual(r.read(), b"ok")
        logged(r"^auto off$")
        wait_until(lambda: (s := state()) and s["auto"] == 0, 60, "auto off in the state")
        order = [m for m in messages() if re.match(r"^(auto |record start|recorded: |back to live)", m)]
        self.assertEqual(order[0], "auto on")
        self.assertRegex(order[1], r"^auto trigger: frame \d+$")
        self.assertEqual(order[2:7], ["record start (1.0 s)", order[3], "auto replay 1 of 1", "back to live",
                                      "auto re-armed"])
        self.assertRegex(order[3], r"^recorded: \d+ frames$")
        after_off = order[order.index("auto off"):]
        self.assertFalse(any(m.startswith("auto trigger") for m in after_off), order)


if __name__ == "__main__":
    unittest.main()
