"""The real program's window under Xvfb with openbox: Esc leaves full screen
before it ends the run, and full screen letterboxes the canvas in black."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

NO_CAMERA = {"VXCEMU_CAMERAS": "0"}


class WindowKeysTest(harness.DisplayTest):
    def start(self, *args):
        program = harness.Program(self.display, args, NO_CAMERA)
        self.addCleanup(program.cleanup)
        return program

    def screen_pixels(self, program, points):
        path = os.path.join(program.dir, "screen.png")
        result = self.display.run("import", "-window", "root", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        width, height, pixels, _ = harness.probe_png(path, points)
        self.assertEqual((width, height), (1920, 1080))
        return pixels

    def test_escape_leaves_full_screen_then_ends_the_run(self):
        program = self.start("--fullscreen")
        program.wait_for_window()
        harness.wait_until(lambda: program.geometry() == (1920, 1080), 30, "full screen")
        program.wait_for_state(lambda s: s.get("mode") == "live", what="first state")

        # 1440 x 800 scaled by 4/3 fills the width and leaves 7 rows above
        # and below: black there, the canvas's own grey inside.
        def letterboxed():
            pixels = self.screen_pixels(program, [(960, 2), (960, 1077), (5, 20), (1915, 1060)])
            return pixels if pixels[0] == (0, 0, 0) and pixels[2] == (24, 24, 24) else None
        pixels = harness.wait_until(letterboxed, 30, "the letterboxed canvas")
        self.assertEqual(pixels, [(0, 0, 0), (0, 0, 0), (24, 24, 24), (24, 24, 24)])

        program.key("Escape")
        harness.wait_until(lambda: program.geometry() == (1440, 800), 30, "the normal window")
        # The run goes on: the page still gets answers and a later key works.
        self.assertIsNone(program.proc.poll())
        self.assertEqual(program.state()["mode"], "live")
        program.key("s")
        program.wait_for_message(r"^screenshot: ")

        program.key("Escape")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.messages()[-1], "SlateView end")

    def green_pixels(self, program, x, y, width, height):
        """Pixels of a clearly green hue in a region of the window's content."""
        result = self.display.run("import", "-window", program.window, "-crop", f"{width}x{height}+{x}+{y}", "txt:-")
        self.assertEqual(result.returncode, 0, result.stderr)
        count = 0
        for line in result.stdout.splitlines()[1:]:
            rgb = re.search(r"srgb\((\d+),(\d+),(\d+)\)", line)
            if rgb:
                r, g, b = map(int, rgb.groups())
                count += g > 150 and g > r + 60 and g > b + 60
        return count

    def test_screenshot_is_named_in_the_panel_for_two_seconds(self):
        program = self.start()
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("mode") == "live", what="first state")
        self.assertEqual(self.green_pixels(program, 1030, 10, 410, 30), 0)
        pressed = time.monotonic()
        program.key("s")
        program.wait_for_message(r"^screenshot: ")
        harness.wait_until(lambda: self.green_pixels(program, 1030, 10, 410, 30) > 50, 30, "the notice")
        harness.wait_until(lambda: self.green_pixels(program, 1030, 10, 410, 30) == 0, 30, "the notice gone")
        # It was set after the key was sent, so it cannot be gone sooner.
        self.assertGreaterEqual(time.monotonic() - pressed, 2.0)
        program.key("q")
        self.assertEqual(program.wait(), 0)

    def test_q_ends_the_run_even_in_full_screen(self):
        program = self.start("--fullscreen")
        program.wait_for_window()
        harness.wait_until(lambda: program.geometry() == (1920, 1080), 30, "full screen")
        program.key("q")
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    unittest.main()
