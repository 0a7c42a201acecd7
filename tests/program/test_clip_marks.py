"""The real program under Xvfb with the emulated camera: which frames a clip
holds, read from the frame stamps of the Motion-JPEG stream. The live
picture the stream showed when the request was sent, and the ones it shows
once the request has run, bound the frame that must appear at the request's
mark; with a pre-trigger, time 0 lies exactly that many frames before it."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class ClipMarkTest(harness.DisplayTest):
    def setUp(self):
        self.late_marks = []
        self.crowded_windows = []

    def start(self, *args):
        program = harness.Program(self.display, args)
        self.addCleanup(program.cleanup)
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("camera") is True, what="camera state")
        watcher = harness.StreamWatcher(program.port)
        self.addCleanup(watcher.close)
        watcher.wait_for_count(3)
        return program, watcher

    def record(self, program, watcher):
        """Sends "rec" and returns the stamps bounding the request's frame:
        the newest live picture before it, and the third stream picture
        that arrived after the state said "recording" (its frame arrived
        after the request ran, at any pace of the machine)."""
        bounds = []

        def send():
            live = watcher.picture(watcher.count() - 1)[1]
            program.command("rec")
            program.wait_for_state(lambda s: s["mode"] != "live", what="recording")
            after = watcher.count()
            watcher.wait_for_count(after + 3)
            bounds[:] = [live, watcher.picture(after + 2)[1]]
        program.record_clip(send)
        return self.stamp_of(bounds[0]), self.stamp_of(bounds[1])

    def stamp_of(self, jpeg):
        path = os.path.join(self.tmp(), "picture.jpg")
        with open(path, "wb") as f:
            f.write(jpeg)
        stamp = harness.probe_png(path)[3]
        self.assertGreaterEqual(stamp, 0, "a readable stamp")
        return stamp

    def tmp(self):
        if not hasattr(self, "_tmp"):
            import tempfile
            self._tmp = tempfile.mkdtemp(prefix="slateview-marks-")
            import shutil
            self.addCleanup(shutil.rmtree, self._tmp, True)
        return self._tmp

    def check_upper_bound(self, mark, after):
        """The mark's frame arrived when the request ran: no later than the
        third picture after it. A machine that starves the camera for longer
        makes it drop the frames in between (their numbers skipped), so a
        mark beyond the bound must be matched by dropped frames in the run's
        totals, checked at its end."""
        if mark > after:
            self.late_marks.append(mark - after)

    def check_frame_count(self, frames):
        """About 1,100 frames in the window, by their arrival: the camera's
        queue of 64 frames can bunch them at either end. A machine that held
        the camera back for longer made it drop frames (it says so in its
        totals, checked at the end)."""
        if frames > 1100 + 64:
            self.crowded_windows.append(frames)

    def assert_late_marks_dropped(self, program):
        totals = [m for m in program.messages() if m.startswith("TQ-3 total: ")]
        dropped = int(re.search(r"dropped (\d+)", totals[0]).group(1))
        if self.late_marks:
            self.assertGreater(dropped, 0, "marks beyond the bound %s without a dropped frame" % self.late_marks)
        if self.crowded_windows:
            self.assertGreater(dropped, 0, "windows of %s frames without a dropped frame" % self.crowded_windows)
        return dropped

    def shown_at(self, program, watcher, ms):
        """Pauses at ms and returns (state, stamp of the picture shown)."""
        program.command("seek%d" % ms)
        # Not k >= 1: where a busy machine dropped the frame of ms, a lead-in
        # frame before it is shown (k = 0). And not t <= ms alone: where it
        # held the frames back until the window had begun, the clip starts
        # after ms and its first frame (k = 1) is shown.
        program.wait_for_state(lambda s: not s["playing"] and (s["t"] <= ms or s["k"] == 1),
                               what="paused at %d" % ms)
        # A picture encoded after the pause took effect.
        after = watcher.count()
        watcher.wait_for_count(after + 3)
        return program.state(), self.stamp_of(watcher.picture(watcher.count() - 1)[1])

    def test_request_mark_in_the_first_clip_and_later_ones(self):
        program, watcher = self.start()
        ns = []
        for clip in ("first", "second", "third"):
            with self.subTest(clip=clip):
                before, after = self.record(program, watcher)
                state, mark = self.shown_at(program, watcher, 0)
                self.assertEqual(state["trigger"], 0)
                print("%s clip: live %d, mark %d (+%d), bound %d" % (clip, before, mark, mark - before, after))
                self.assertGreater(mark, before, "the mark's frame arrived after the request")
                self.check_upper_bound(mark, after)
                # About 1,100 frames in the window and 1,000 in the clip
                # proper; a busy machine drops some, and says so.
                recorded = [m for m in program.messages() if m.startswith("recorded: ")][-1]
                self.check_frame_count(int(re.search(r"\d+", recorded).group()))
                self.assertLessEqual(state["n"], 1000)
                self.assertGreater(state["n"], 0)
                ns.append(state["n"])
            program.command("live")
            program.wait_for_state(lambda s: s["mode"] == "live", what="live")
            watcher.wait_for_count(watcher.count() + 2)
        program.key("q")
        self.assertEqual(program.wait(), 0)
        dropped = self.assert_late_marks_dropped(program)
        if dropped == 0:
            # Without a lost frame the clip is complete: about 1,100 frames
            # (the lead-in is there), n = 1000.
            counts = [int(re.search(r"\d+", m).group()) for m in program.messages()
                      if m.startswith("recorded: ")]
            self.assertTrue(all(abs(c - 1100) <= 64 for c in counts), counts)
            self.assertEqual(ns, [1000] * len(ns))

    def test_pre_trigger_puts_time_0_before_the_mark(self):
        program, watcher = self.start("--pre-seconds", "0.5")
        self.assertTrue(any(m.endswith("pre-trigger 0.50 s") for m in program.messages()))
        # Let the ring fill with more than the half second before the request.
        watcher.wait_for_count(watcher.count() + 20)
        before, after = self.record(program, watcher)
        state_mark, mark = self.shown_at(program, watcher, 500)
        self.assertEqual(state_mark["trigger"], 500)
        self.assertGreater(mark, before)
        self.check_upper_bound(mark, after)
        state_0, first = self.shown_at(program, watcher, 0)
        # Paused on a frame of the clip proper, t is the shown frame's own
        # time: one ms per frame number.
        print("pre-trigger 0.5 s: t=%d k=%d stamp %d, t=%d stamp %d" %
              (state_0["t"], state_0["k"], first, state_mark["t"], mark))
        if state_0["k"] >= 1:
            self.assertEqual(mark - first, state_mark["t"] - state_0["t"])
        else:
            # The frames from time 0 on were dropped up to the next one: the
            # one shown lies before time 0.
            self.assertGreater(mark - first, 500)
        program.key("q")
        self.assertEqual(program.wait(), 0)
        self.assert_late_marks_dropped(program)


if __name__ == "__main__":
    unittest.main()
