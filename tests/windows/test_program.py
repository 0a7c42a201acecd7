"""The whole Windows program under Wine, with the emulator DLL beside it, on
the Wine session's display (Xvfb with openbox, see wine-run.sh): a
three-second run that is asked over HTTP to record, plays the clip back,
goes live again and ends by itself."""

import json
import os
import socket
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from wine_support import (PROGRAM_FILES, Folder, linux_path, messages_of, read_log, record_clip,  # noqa: E402
                          wait_until, windows_path)

PNG_PROBE = os.environ["SLATEVIEW_PNG_PROBE"]
SETTINGS = "TQ-3 settings: 800x600, 1000 fps, shutter 1/1000, record buffer 1200 frames, pre-trigger 0.00 s"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as r:
        return r.status, r.read()


def state(port):
    try:
        status, body = get(port, "/state")
    except OSError:
        return None
    return json.loads(body) if status == 200 and body else None


class WholeProgram(unittest.TestCase):
    def setUp(self):
        self.folder = Folder(*PROGRAM_FILES, PNG_PROBE)
        self.addCleanup(self.folder.remove)

    def probe(self, png):
        code, out = self.folder.run(os.path.basename(PNG_PROBE), windows_path(png), "5,5")
        self.assertEqual(code, 0, out)
        lines = out.split()
        return (int(lines[0]), int(lines[1])), tuple(map(int, lines[2:5])), int(lines[5])

    def test_record_play_and_end_by_itself(self):
        port = free_port()
        # Long enough for a busy machine to record (again, where the camera
        # delivered nothing), play and go live before the end.
        program = self.folder.start("slateview.exe", "--run-seconds", "40", "--port", str(port))
        self.addCleanup(program.stop)

        def running_state():
            if program.proc.poll() is not None:
                raise AssertionError("the program ended early:\n" + "\n".join(program.console()[-20:]))
            return state(port)

        # The state over Winsock as soon as the loop runs; the tablet's
        # record button; playback of the whole clip; back to live.
        first = wait_until(running_state, 60, "the first state")
        self.assertEqual((first["mode"], first["camera"], first["len"]), ("live", True, 1000))

        def command(token):
            self.assertEqual(get(port, "/cmd?c=" + token)[0], 200)
        playback = record_clip(running_state, command)
        # Under load the library may hand the clip's last frames over after
        # the window has closed (it selects by arrival): record again, a few
        # times at most, for a clip of the whole second.
        for _ in range(4):
            if playback["n"] == 1000:
                break
            command("live")
            wait_until(lambda: (lambda s: s and s["mode"] == "live")(running_state()), 20, "live again")
            playback = record_clip(running_state, command)
        get(port, "/cmd?c=live")
        wait_until(lambda: (lambda s: s and s["mode"] == "live")(running_state()), 20, "live again")

        self.assertEqual(program.wait(60), 0)
        logs = self.folder.logs(r"^\d{8}_\d{6}\.log$")
        self.assertEqual(len(logs), 1)
        data, lines = read_log(logs[0])
        messages = messages_of(lines)
        self.assertEqual(messages[0], "log file: " + windows_path(logs[0]))
        self.assertEqual(messages[-1], "SlateView end")
        self.assertEqual(messages_of(program.console()), messages)
        self.assertIn(SETTINGS, messages)
        self.assertIn("web: listening on port %d" % port, messages)
        self.assertIn("record start (1.0 s)", messages)
        recorded = [m for m in messages if m.startswith("recorded: ")][-1]
        self.assertRegex(recorded, r"^recorded: \d+ frames$")
        # The clip holds 1,000 frames of its one second once the camera kept
        # its 1,000 fps (the run's totals drop nothing); a camera that fell
        # behind leaves fewer, and the playback counts what there is. The
        # window's count says nothing of that: it is over arrival times, which
        # the camera's queue bunches. The camera's pace is the machine's, not
        # something to assert here: it is printed.
        frames = int(recorded.split()[1])
        print("recorded %d frames, playback n = %d" % (frames, playback["n"]))
        self.assertGreater(playback["n"], 0)
        self.assertLessEqual(playback["n"], min(frames, 1000))
        stop = messages.index("stopping")
        self.assertEqual(messages[stop + 1], "VXC_EndXferData: 0")
        self.assertRegex(messages[stop + 2], r"^TQ-3 total: received \d+, dropped \d+, damaged 0, late 0$")
        if ", dropped 0," in messages[stop + 2]:
            self.assertEqual(playback["n"], 1000)
        self.assertEqual(messages[stop + 3], "VXC_CloseDevice: 0")

        # The automatic screenshot, taken live: the camera's picture, with
        # its frame stamp readable, in a 1440 x 800 canvas.
        shot = next(m for m in messages if m.startswith("screenshot (run-seconds): "))
        path = linux_path(shot.split(": ", 1)[1])
        self.assertEqual(os.path.dirname(path), self.folder.path("logs"))
        size, corner, stamp = self.probe(path)
        self.assertEqual(size, (1440, 800))
        self.assertEqual(corner, (24, 24, 24))
        self.assertGreaterEqual(stamp, 0, "no camera picture in the screenshot")

    def test_taken_port_shows_the_busy_line(self):
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", 0))
        holder.listen(1)
        port = holder.getsockname()[1]
        program = self.folder.start("slateview.exe", "--run-seconds", "2", "--port", str(port))
        self.addCleanup(program.stop)
        self.assertEqual(program.wait(120), 0)
        logs = self.folder.logs(r"^\d{8}_\d{6}\.log$")
        messages = messages_of(read_log(logs[0])[1])
        self.assertTrue(any(m.startswith("web: port %d is not available" % port) for m in messages), messages)
        shot = next(m for m in messages if m.startswith("screenshot (run-seconds): "))
        # Red text where the address lines are; no code below them.
        lines = [(x, y) for x in range(1050, 1300, 3) for y in range(440, 490, 3)]
        below = [(x, y) for x in range(1050, 1430, 20) for y in range(540, 766, 20)]
        code, out = self.folder.run(os.path.basename(PNG_PROBE), windows_path(linux_path(shot.split(": ", 1)[1])),
                                    *["%d,%d" % p for p in lines + below])
        self.assertEqual(code, 0, out)
        values = out.split()[2:]
        pixels = [tuple(map(int, values[3 * i:3 * i + 3])) for i in range(len(lines) + len(below))]
        red = sum(1 for b, g, r in pixels[:len(lines)] if r > 200 and g < 110 and b < 110)
        self.assertGreater(red, 10)
        self.assertEqual(set(pixels[len(lines):]), {(24, 24, 24)})


if __name__ == "__main__":
    unittest.main()
