"""The real program under Xvfb with openbox: keys, window, automatic stop,
recording with the emulated camera."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

NO_CAMERA = {"VXCEMU_CAMERAS": "0"}


class ProgramTest(harness.DisplayTest):
    def start(self, *args, env=None):
        program = harness.Program(self.display, args, env)
        self.addCleanup(program.cleanup)
        return program

    def assert_clean_end(self, program):
        self.assertEqual(program.wait(), 0)
        messages = program.messages()
        self.assertEqual(messages[0], "log file: " + program.log_path())
        self.assertEqual(messages[-1], "SlateView end")
        tail = messages[messages.index("stopping") + 1:-1]
        self.assertTrue(all(m.startswith(("VXC_EndXferData: ", "TQ-3 total: ", "VXC_CloseDevice: ",
                                          "web: viewer disconnected")) for m in tail), tail)
        return messages

    def test_run_seconds_ends_with_screenshot(self):
        program = self.start("--run-seconds", "0.5", env=NO_CAMERA)
        messages = self.assert_clean_end(program)
        self.assertIn("TQ-3 is not available.", messages)
        shot = messages[-3]
        self.assertTrue(shot.startswith("screenshot (run-seconds): "), shot)
        path = shot.split(": ", 1)[1]
        self.assertRegex(os.path.basename(path), r"^shot_\d{8}_\d{6}\.png$")
        self.assertEqual(os.path.dirname(path), os.path.join(program.dir, "logs"))
        width, height, pixels, _ = harness.probe_png(path, [(5, 5), (30, 30)])
        self.assertEqual((width, height), (1440, 800))
        self.assertEqual(pixels, [(24, 24, 24), (50, 50, 50)])
        # No camera: no totals line between the end of the loop and the end.
        self.assertFalse(any(m.startswith("TQ-3 total:") for m in messages))
        start = next(m for m in messages if m.startswith("SlateView start"))
        self.assertRegex(start, r"^SlateView start \(shutter=1/1000, record 1\.0 s, pre-trigger 0\.00 s, port \d+\)$")

    def test_keys_without_camera(self):
        program = self.start(env=NO_CAMERA)
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("mode") == "live", what="first state")
        self.assertEqual(program.geometry(), (1440, 800))

        # Keys are taken in order, so once the screenshot of the last key is
        # logged, the ones before it have been executed.
        program.key("space", "3", "l", "Left", "Right", "s")
        line = program.wait_for_message(r"^screenshot: ")
        state = program.state()
        self.assertEqual((state["mode"], state["speed"], state["t"], state["camera"]), ("live", 2, 0, False))
        self.assertFalse(any(m.startswith("record start") for m in program.messages()))
        width, height, pixels, _ = harness.probe_png(line.split(": ", 1)[1], [(5, 5), (30, 30), (1019, 769)])
        self.assertEqual((width, height), (1440, 800))
        self.assertEqual(pixels, [(24, 24, 24), (50, 50, 50), (50, 50, 50)])

        program.key("f")
        harness.wait_until(lambda: program.geometry() == (1920, 1080), 10, "full screen")
        program.key("F11")
        harness.wait_until(lambda: program.geometry() == (1440, 800), 10, "normal size")

        program.key("q")
        messages = self.assert_clean_end(program)
        # q ends the loop before anything else of its iteration: no screenshot after it.
        self.assertEqual(sum(1 for m in messages if m.startswith("screenshot")), 1)

    def test_quit_keys(self):
        for key in ("Escape", "Q"):
            with self.subTest(key=key):
                program = self.start(env=NO_CAMERA)
                program.wait_for_window()
                program.key(key)
                self.assert_clean_end(program)

    def test_closing_the_window_ends_the_run(self):
        program = self.start(env=NO_CAMERA)
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("mode") == "live", what="first state")
        program.close_window()
        self.assert_clean_end(program)

    def test_record_and_step_with_the_camera(self):
        program = self.start()
        program.wait_for_window()
        program.wait_for_message(r"^TQ-3 settings: 800x600, 1000 fps, shutter 1/1000, record buffer 1200 frames, pre-trigger 0\.00 s$")
        program.wait_for_state(lambda s: s.get("camera") is True, what="camera state")
        # A busy machine makes the camera drop frames (it says so in its
        # totals); the steps below need a clip without a gap, so a clip with
        # one is recorded again, a few times at most. Never more than the
        # window holds: about 1,100 frames by their arrival, which the
        # camera's queue of 64 frames can bunch at either end; a machine that
        # held the camera back for longer made it drop frames.
        crowded = []
        for attempt in range(1, 6):
            done = sum(1 for m in program.messages() if m.startswith("recorded: "))
            program.key("space")
            program.wait_for_message(r"^record start \(1\.0 s\)$")
            harness.wait_until(lambda: sum(1 for m in program.messages() if m.startswith("recorded: ")) > done,
                               30, "recorded line")
            recorded = [m for m in program.messages() if m.startswith("recorded: ")][-1]
            frames = int(re.search(r"\d+", recorded).group())
            if frames > 1100 + 64:
                crowded.append(frames)
            state = program.wait_for_state(lambda s: s["mode"] == "playback", what="playback")
            self.assertLessEqual(state["n"], 1000)
            if state["n"] == 1000:
                break
            program.key("l")
            program.wait_for_state(lambda s: s["mode"] == "live", what="live")
        else:
            self.skipTest("the machine dropped frames in every clip (n %d)" % state["n"])
        self.assertGreaterEqual(frames, 1000)

        program.command("seek0")
        program.wait_for_state(lambda s: not s["playing"] and s["t"] == 0 and s["k"] == 1, what="paused at 0")
        stamps = []
        for step in range(4):
            if step:
                program.key("Right")
                program.wait_for_state(lambda s, step=step: s["k"] == 1 + step, what=f"step {step}")
            count = sum(1 for m in program.messages() if m.startswith("screenshot: "))
            program.key("s")
            harness.wait_until(lambda: sum(1 for m in program.messages() if m.startswith("screenshot: ")) > count,
                               10, "screenshot")
            path = [m for m in program.messages() if m.startswith("screenshot: ")][-1].split(": ", 1)[1]
            stamps.append(harness.probe_png(path)[3])
            time.sleep(1.0)  # one shot per second: the name has the second in it
        first = stamps[0]
        self.assertGreaterEqual(first, 0)
        self.assertEqual(stamps, [first, first + 1, first + 2, first + 3])

        program.key("q")
        messages = self.assert_clean_end(program)
        totals = [m for m in messages if m.startswith("TQ-3 total: ")]
        self.assertEqual(len(totals), 1)
        self.assertRegex(totals[0], r"^TQ-3 total: received \d+, dropped \d+, damaged 0, late 0$")
        if crowded:
            self.assertNotRegex(totals[0], r"dropped 0,", "windows of %s frames without a dropped frame" % crowded)


if __name__ == "__main__":
    unittest.main()
