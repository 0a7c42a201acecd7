"""The real program in hands-free mode with the emulated camera: events of
the still scene caught at their first frame, replayed, saved and followed by
re-arming; the moving scene triggering only while armed; a command during
the replay handing the clip over, and auto-off stopping it. Every wait is for
a log line or a state, never for a time."""

import datetime
import json
import os
import re
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# Lines of the hands-free sequence, in the order the program logs them.
SEQUENCE = re.compile(r"^(auto |record start|recorded: |back to live)")
# The ball's path in the moving scene: it crosses a good part of this region.
BALL_REGION = ["--trigger-region", "440,180,350,380", "--trigger-level", "1"]
# Still-scene events every 5 s of the camera's clock (frame numbers): where a
# busy machine re-arms too late for one, or drops its frames, the next one
# is caught instead.
EVENTS = [4000 + 5000 * i for i in range(24)]


class AutoModeTest(harness.DisplayTest):
    def start(self, *args, env=None):
        program = harness.Program(self.display, args, env)
        self.addCleanup(program.cleanup)
        program.wait_for_window()
        return program

    def sequence(self, program):
        return [m for m in program.messages() if SEQUENCE.match(m)]

    def wait_for_count(self, program, prefix, count, timeout=120):
        harness.wait_until(lambda: sum(m.startswith(prefix) for m in program.messages()) >= count,
                           timeout, "%d lines %r" % (count, prefix))

    def get(self, program, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (program.port, path), timeout=10) as r:
            return r.read()

    def stamp_at(self, program, name, times, time_ms):
        """The stamp of the saved clip's frame at time_ms from the request."""
        index = times.index(time_ms)
        fd, path = tempfile.mkstemp(suffix=".jpg")
        with os.fdopen(fd, "wb") as f:
            f.write(self.get(program, "/clips/%s/%d.jpg" % (name, index + 1)))
        try:
            return harness.probe_png(path)[3]
        finally:
            os.unlink(path)

    def test_events_are_caught_at_their_first_frame_replayed_saved_and_rearmed(self):
        program = self.start("--auto", "--auto-save", "--record-seconds", "0.5", "--replay-speed", "1",
                             "--replays", "2", "--rearm-seconds", "1",
                             env={"VXCEMU_SCENE": "still",
                                  "VXCEMU_EVENTS": ",".join("%d.000" % (e // 1000) for e in EVENTS)})
        self.wait_for_count(program, "auto re-armed", 2)
        # The saver runs below normal priority: a machine busy with other
        # work gives it little time.
        self.wait_for_count(program, "clip saved: ", 2, timeout=400)
        once = [r"auto trigger: frame \d+", r"record start \(0\.5 s\)", r"recorded: \d+ frames",
                "auto replay 1 of 2", "auto replay 2 of 2", "back to live", "auto re-armed"]
        # Later events may have started more clips since.
        lines = self.sequence(program)[:1 + 2 * len(once)]
        for line, pattern in zip(lines, ["auto on"] + once * 2):
            self.assertRegex(line, "^" + pattern + "$")
        state = program.wait_for_state(lambda s: s["mode"] == "live", what="live")
        self.assertEqual((state["auto"], state["autosave"]), (1, 1))

        # The frame at each clip's mark is the first the clip holds from its
        # event on (within a frame), and 0.2 s of the still scene lie before
        # it. Frames a busy machine dropped are missing from the clip (times
        # count frame numbers, so they leave gaps) and from its totals.
        names = [os.path.basename(m.split(": ", 1)[1])[:-4] for m in program.messages()
                 if m.startswith("clip saved: ")][:2]
        gaps = []
        for name in names:
            with self.subTest(clip=name):
                times = json.loads(self.get(program, "/clips/%s/times" % name))
                mark = self.stamp_at(program, name, times, 0)
                event = max(e for e in EVENTS if e <= mark + 1)
                before = max((t for t in times if t < 0), default=None)
                print("event at frame %d: mark %d, the frame before it at %s ms" % (event, mark, before))
                self.assertGreaterEqual(mark, event - 1)
                if before is not None:
                    self.assertEqual(self.stamp_at(program, name, times, before), mark + before)
                    if mark > event + 1:
                        self.assertLess(mark + before, event, "a frame of the event before the mark")
                if mark > event + 1:
                    gaps.append("%s: frames %d to %d" % (name, event, mark - 1))
                start = min(t for t in times if t >= -200)
                self.assertEqual(self.stamp_at(program, name, times, start), mark + start)
                if start != -200:
                    gaps.append("%s: frames from %d ms to %d ms" % (name, -200, start - 1))
        program.key("q")
        self.assertEqual(program.wait(), 0)
        if gaps:
            totals = next(m for m in program.messages() if m.startswith("TQ-3 total: "))
            self.assertNotRegex(totals, r"dropped 0,", "missing without a dropped frame: %s" % gaps)

    def test_moving_scene_triggers_only_while_armed(self):
        program = self.start("--auto", "--replay-speed", "1", "--replays", "1", "--rearm-seconds", "1",
                             *BALL_REGION)
        self.wait_for_count(program, "auto trigger: ", 3)
        program.key("a")
        program.wait_for_message(r"^auto off$")
        lines = self.sequence(program)
        # Armed at the start and after each re-arm only: never during a
        # recording, a replay or the hold-off.
        armed = True
        for line in lines[1:]:
            if line.startswith("auto trigger: "):
                self.assertTrue(armed, lines)
                armed = False
            elif line == "auto re-armed":
                self.assertFalse(armed, lines)
                armed = True
        # The hold-off, on the program's own clock.
        stamps = {"back to live": [], "auto re-armed": []}
        with open(program.log_path(), encoding="utf-8") as log:
            for line in log:
                message = line.rstrip("\n")[25:]
                if message in stamps:
                    stamps[message].append(datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f"))
        for live, rearmed in zip(stamps["back to live"], stamps["auto re-armed"]):
            self.assertGreaterEqual((rearmed - live).total_seconds(), 0.99)
        program.key("q")
        self.assertEqual(program.wait(), 0)

    def test_command_during_the_replay_hands_over_and_autooff_stops_it(self):
        program = self.start("--auto", "--replays", "2", "--rearm-seconds", "0.5", *BALL_REGION)
        program.wait_for_message(r"^auto replay 1 of 2$")
        program.wait_for_state(lambda s: s["auto"] == 2 and s["speed"] == 2, what="replaying at 1/30")
        program.command("toggle")
        state = program.wait_for_state(lambda s: s["auto"] == 1, what="handed over")
        self.assertEqual((state["mode"], state["playing"]), ("playback", False))
        # At real time the clip wraps at its end: twice, and still the
        # presenter's, long after two replays would have ended.
        program.command("s1")
        program.command("toggle")
        for _ in range(2):
            program.wait_for_state(lambda s: s["t"] > 600, what="late in the clip")
            program.wait_for_state(lambda s: s["t"] < 300, what="wrapped")
        state = program.state()
        self.assertEqual((state["mode"], state["auto"]), ("playback", 1))
        self.assertFalse(any(m.startswith("auto replay 2") for m in program.messages()))

        # The next "live" re-arms; the next clip's replay stops at autooff.
        program.command("live")
        program.wait_for_message(r"^auto re-armed$")
        self.wait_for_count(program, "auto replay 1 of 2", 2)
        program.wait_for_state(lambda s: s["auto"] == 2, what="second replay")
        program.command("autooff")
        state = program.wait_for_state(lambda s: s["auto"] == 0, what="auto off")
        self.assertEqual((state["mode"], state["playing"]), ("playback", False))
        paused_at = state["t"]
        program.command("autosaveon")
        state = program.wait_for_state(lambda s: s["autosave"] == 1, what="auto-save on")
        self.assertEqual((state["mode"], state["t"]), ("playback", paused_at))
        program.key("q")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(self.sequence(program)[-2:], ["auto off", "auto save on"])


if __name__ == "__main__":
    unittest.main()
