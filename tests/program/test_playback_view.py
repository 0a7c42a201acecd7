"""The real program with the emulated camera: the zoomed picture on /stream
is the part of the unzoomed one around the asked point, scaled up, with its
centre kept inside the picture at the edges, and the window shows the same
view; the playback keys drive the loop range, direction, bounce and zoom."""

import glob
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

CROP_PROBE = os.environ.get("SLATEVIEW_CROP_PROBE", "")
PNG_PROBE = os.environ.get("SLATEVIEW_PNG_PROBE", "")
WIDTH, HEIGHT = 800, 600  # the emulator's default size
# JPEG at quality 85, scaled once more: well under a grey level apart on
# average (a wrong view is more than ten apart).
SAME = 2.0


class PlaybackViewTest(harness.DisplayTest):
    def paused_clip(self):
        program = harness.Program(self.display, [])
        self.addCleanup(program.cleanup)
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("mode") == "live" and s.get("camera"), what="live")
        program.record_clip()
        program.paused_t = self.seek(program, 400)
        return program

    def seek(self, program, ms):
        """Seeks and returns the paused t: the shown frame's own time, ms
        itself unless a busy machine lost that frame (then one before it).
        Playing first, so that the pause says the seek has been applied."""
        if not program.state()["playing"]:
            program.command("toggle")
            program.wait_for_state(lambda s: s["playing"], what="playing")
        program.command(f"seek{ms}")
        state = program.wait_for_state(lambda s: not s["playing"], what=f"paused at {ms}")
        self.assertLessEqual(state["t"], ms)
        return state["t"]

    def difference(self, a, rect_a, b, rect_b):
        out = subprocess.run([CROP_PROBE, a, *map(str, rect_a), b, *map(str, rect_b)],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        return float(out.stdout)

    def steady_picture(self, watcher, path, unlike=None):
        """The paused picture, once the newest two on the stream are the same
        (an unchanged picture is sent again each second) and unlike the
        given file's."""
        def steady():
            count = watcher.count()
            if count < 2:
                return None
            newest, before = watcher.picture(count - 1)[1], watcher.picture(count - 2)[1]
            if newest != before:
                return None
            if unlike is not None:
                with open(unlike, "rb") as f:
                    if f.read() == newest:
                        return None
            return newest
        jpeg = harness.wait_until(steady, 30, "a steady stream picture")
        with open(path, "wb") as f:
            f.write(jpeg)
        return path

    def test_stream_and_window_show_the_zoomed_part(self):
        program = self.paused_clip()
        watcher = harness.StreamWatcher(program.port)
        self.addCleanup(watcher.close)
        whole = self.steady_picture(watcher, os.path.join(program.dir, "whole.jpg"))
        full = (0, 0, WIDTH, HEIGHT)

        # (token, the part of the camera picture it shows): around a point,
        # and with the centre moved inward at the corners.
        views = [
            ("zoom2at300x200", (100, 50, 400, 300)),
            ("zoom4at0x0", (0, 0, 200, 150)),
            ("zoom2at10000x10000", (400, 300, 400, 300)),
        ]
        # In playback the stream's picture carries the time on a band along
        # its bottom edge, after the zoom: the views are compared in their
        # upper halves, which neither picture's band reaches.
        top = (0, 0, WIDTH, HEIGHT // 2)
        previous = whole
        for i, (token, part) in enumerate(views):
            program.command(token)
            program.wait_for_state(lambda s: s["zoom"] == int(token[4]), what=token)
            zoomed = self.steady_picture(watcher, os.path.join(program.dir, f"zoom{i}.jpg"), unlike=previous)
            previous = zoomed
            upper = part[:3] + (part[3] // 2,)
            near = self.difference(whole, upper, zoomed, top)
            self.assertLess(near, SAME, token)
            # Another part of the picture differs clearly: the test sees a wrong view.
            shifted = (upper[0] + upper[2] // 4 if upper[0] == 0 else upper[0] - upper[2] // 4,) + upper[1:]
            self.assertGreater(self.difference(whole, shifted, zoomed, top), 2 * near + 2, token)

        # The window's picture area shows the same view (its lower-left
        # quarter above the band).
        program.key("s")
        line = program.wait_for_message(r"^screenshot: ")
        shot = line.split(": ", 1)[1]
        self.assertLess(self.difference(previous, (0, HEIGHT // 2, WIDTH // 2, HEIGHT * 2 // 5),
                                        shot, (20, 20 + 375, 500, 300)), SAME)

        program.command("zoom1")
        program.wait_for_state(lambda s: s["zoom"] == 1, what="zoom1")
        back = self.steady_picture(watcher, os.path.join(program.dir, "back.jpg"), unlike=previous)
        self.assertLess(self.difference(whole, full, back, full), 1.0)

    def avi_frames(self, path):
        """The Motion-JPEG frames of an AVI, in order, and the frame count
        its main header gives."""
        with open(path, "rb") as f:
            data = f.read()
        header = data.index(b"avih") + 8
        total = struct.unpack_from("<I", data, header + 16)[0]
        movi = data.index(b"movi")
        frames = []
        at = movi + 4
        while at + 8 <= len(data):
            tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
            if tag == b"idx1":
                break
            if tag == b"00dc":
                frames.append(data[at + 8:at + 8 + size])
            at += 8 + size + (size & 1)
        return total, frames

    def stamp(self, program, jpeg, name):
        path = os.path.join(program.dir, name)
        with open(path, "wb") as f:
            f.write(jpeg)
        out = subprocess.run([PNG_PROBE, path], capture_output=True, text=True, check=True).stdout.split()
        return int(out[-1])

    def test_saving_a_range_writes_only_its_frames(self):
        program = self.paused_clip()
        first = self.seek(program, 250)
        program.command("in")
        last = self.seek(program, 269)
        for token in ("out", "save"):
            program.command(token)
        program.wait_for_message(r"^clip saved: ", timeout=120)
        state = program.state()
        self.assertEqual((state["in"], state["out"]), (first, last))
        avi = glob.glob(os.path.join(program.dir, "logs", "clip_*.avi"))
        self.assertEqual(len(avi), 1, avi)
        with open(avi[0][:-4] + ".times") as f:
            times = [int(line) for line in f]
        total, frames = self.avi_frames(avi[0])
        self.assertEqual((total, len(frames)), (len(times), len(times)))
        # The range's frames, from the request (time 0 here), oldest first,
        # each the camera's frame of its time.
        self.assertTrue(all(first <= t <= last for t in times), (len(times), times[:3], times[-3:]))
        self.assertEqual(times, sorted(set(times)))
        stamps = [self.stamp(program, jpeg, f"frame{i}.jpg") for i, jpeg in enumerate(frames)]
        self.assertEqual([s - stamps[0] for s in stamps], [t - times[0] for t in times])
        if state["n"] == state["len"]:  # no frame of the clip lost on a busy machine
            self.assertEqual((first, last), (250, 269))
            self.assertEqual(times, list(range(first, last + 1)))

    def test_playback_keys_drive_the_state(self):
        program = self.paused_clip()
        at = program.paused_t  # where the marks land
        steps = [
            ("i", lambda s: (s["in"], s["out"]) == (at, 999)),
            ("o", lambda s: (s["in"], s["out"]) == (at, at)),
            ("r", lambda s: s["dir"] == -1),
            ("b", lambda s: s["bounce"] == 1),
            ("x", lambda s: (s["in"], s["out"]) == (0, 999)),
            ("plus", lambda s: s["zoom"] == 2),
            ("plus", lambda s: s["zoom"] == 4),
            ("minus", lambda s: s["zoom"] == 2),
            ("R", lambda s: s["dir"] == 1 and s["bounce"] == 1 and s["zoom"] == 2),
        ]
        for key, reached in steps:
            program.key(key)
            program.wait_for_state(reached, what="after key " + key)

        # Playing in a range stays inside it.
        first = self.seek(program, 100)
        program.command("in")
        last = self.seek(program, 120)
        program.command("out")
        program.command("s1")
        program.command("toggle")
        program.wait_for_state(lambda s: s["playing"] and (s["in"], s["out"]) == (first, last), what="playing")
        for _ in range(20):
            state = program.state()
            self.assertTrue(first <= state["t"] <= last, state)


if __name__ == "__main__":
    unittest.main()
