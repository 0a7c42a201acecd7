"""What the real program's window shows an audience, under Xvfb with openbox:
QR codes that read from a full-screen screenshot scaled to 30 %, the control
key kept off the screen until K, the whole canvas on a 1366 x 768 screen,
the busy port instead of an address, a click on the strip seeking and the
wheel zooming."""

import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def read_codes(display, directory, name):
    """The QR codes zbarimg reads from the whole screen scaled to 30 %. A
    look costs a full-screen screenshot, a scaling and a decoding: waits
    that look again and again do so twice a second, not twenty times, to
    leave the machine to the programs under test."""
    time.sleep(0.5)
    full = os.path.join(directory, name + ".png")
    small = os.path.join(directory, name + "_30.png")
    result = display.run("import", "-window", "root", full)
    if result.returncode != 0:
        return None
    subprocess.run(["convert", full, "-resize", "30%", small], check=True)
    out = subprocess.run(["zbarimg", "--raw", "-q", small], capture_output=True, text=True)
    return out.stdout.split()


class FullScreenTest(harness.DisplayTest):
    def start(self, *args, **kwargs):
        program = harness.Program(self.display, list(args), **kwargs)
        self.addCleanup(program.cleanup)
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("mode") == "live", what="first state")
        return program

    def addresses(self, program):
        return [m.split(": ", 1)[1] for m in program.messages() if m.startswith("address: ")]

    def wait_for_codes(self, program, expected, what):
        return harness.wait_until(lambda: read_codes(self.display, program.dir, "screen") == expected, 60, what)

    def test_tablet_and_clip_codes_read_at_30_percent(self):
        program = self.start("--fullscreen", "--record-seconds", "0.1")
        harness.wait_until(lambda: program.geometry() == (1920, 1080), 30, "full screen")
        addresses = self.addresses(program)
        self.assertTrue(addresses, "no viewer address to show")
        self.wait_for_codes(program, [addresses[0]], "the tablet's code")

        program.command("rec")
        program.wait_for_state(lambda s: s.get("mode") == "playback", what="playback")
        program.key("w")

        # The clip's code shows for its 30 s from the save's end: read from
        # the moment the log names the clip.
        def clip_code():
            saved = next((m for m in program.messages() if m.startswith("clip saved: ")), None)
            if not saved:
                return False
            name = os.path.splitext(os.path.basename(saved.split(": ", 1)[1]))[0]
            return read_codes(self.display, program.dir, "screen") == [addresses[0] + "clips/" + name]
        harness.wait_until(clip_code, 120, "the clip's code")

    def test_control_key_stays_off_the_screen_until_k(self):
        program = self.start("--fullscreen", "--control-key")
        harness.wait_until(lambda: program.geometry() == (1920, 1080), 30, "full screen")
        keyed = self.addresses(program)[0]
        key = re.search(r"\?k=([0-9a-f]{24})$", keyed).group(1)
        plain = keyed.split("?")[0]
        self.wait_for_codes(program, [plain], "the code without the key")
        # K again on every look: a slow look may miss a 20 s showing.
        harness.wait_until(lambda: program.key("k") or read_codes(self.display, program.dir, "screen") == [keyed],
                           60, "the presenter's keyed code")
        # Gone again after its 20 s, by itself.
        self.wait_for_codes(program, [plain], "the code without the key again")
        self.assertNotIn(key, " ".join(read_codes(self.display, program.dir, "after") or []))

    def test_taken_port_shows_the_busy_line_and_no_code(self):
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", 0))
        holder.listen(1)
        port = holder.getsockname()[1]
        program = harness.Program(self.display, [], port=port)
        self.addCleanup(program.cleanup)
        program.wait_for_window()
        program.wait_for_message(r"^web: port %d is not available" % port)
        # Red where the address is (canvas rows 436 to 490 of the panel), at
        # the window's own scale (1440 x 800), and no code to scan.
        def busy_line():
            path = os.path.join(program.dir, "window.png")
            if self.display.run("import", "-window", program.window, path).returncode != 0:
                return False
            out = subprocess.run(["convert", path, "-crop", "390x54+1050+436", "txt:-"],
                                 capture_output=True, text=True).stdout
            red = 0
            for match in re.finditer(r"srgb\((\d+),(\d+),(\d+)\)", out):
                r, g, b = map(int, match.groups())
                red += r > 200 and g < 110 and b < 110
            return red > 200
        harness.wait_until(busy_line, 30, "the busy line")
        self.assertEqual(read_codes(self.display, program.dir, "screen"), [])

    def seek_by(self, program, act):
        """The paused t after act() seeks: playing first, so that the pause
        that every seek brings says it has been applied (t is the shown
        frame's own, one before where a busy machine lost frames)."""
        if not program.state()["playing"]:
            program.command("toggle")
            program.wait_for_state(lambda s: s["playing"], what="playing")
        act()
        return program.wait_for_state(lambda s: not s["playing"], what="paused by the seek")["t"]

    def click(self, program, x, y):
        self.display.run("xdotool", "mousemove", "--window", program.window, str(x), str(y), "click", "1")

    def test_click_on_the_strip_seeks(self):
        program = self.start("--record-seconds", "1")
        program.command("rec")
        program.wait_for_state(lambda s: s.get("mode") == "playback", what="playback")
        # The window at the canvas's size: the bar spans x 1050 .. 1419 at
        # y 300 .. 347; its column 184 of 369 is 499 ms of 1000. A click
        # must show what the seek token shows.
        self.assertEqual(program.geometry(), (1440, 800))
        for x, ms in ((1050, 0), (1050 + 184, 499), (1419, 999)):
            by_token = self.seek_by(program, lambda ms=ms: program.command("seek%d" % ms))
            self.assertEqual(self.seek_by(program, lambda x=x: self.click(program, x, 320)), by_token, ms)

    def test_wheel_zooms_at_the_pointer(self):
        program = self.start()
        self.assertEqual(program.geometry(), (1440, 800))
        # The wheel zooms a picture: wait until the window shows the camera's.
        path = os.path.join(program.dir, "window.png")

        def camera_picture():
            if self.display.run("import", "-window", program.window, path).returncode != 0:
                return False
            return harness.probe_png(path)[3] >= 0
        harness.wait_until(camera_picture, 30, "the camera's picture in the window")

        def wheel(button, x=520, y=395):
            self.display.run("xdotool", "mousemove", "--window", program.window, str(x), str(y), "click", button)
        for button, zoom in (("4", 2), ("4", 4), ("4", 4), ("5", 2), ("5", 1)):
            wheel(button)
            program.wait_for_state(lambda s, zoom=zoom: s.get("zoom") == zoom, what="zoom %d" % zoom)
        # Over the panel the wheel does nothing, and a click after the turns
        # still lands where it points (the toolkit's own zoom stays at 1).
        wheel("4", 1200, 600)
        program.command("rec")
        program.wait_for_state(lambda s: s.get("mode") == "playback", what="playback")
        self.assertEqual(program.state()["zoom"], 1)
        by_token = self.seek_by(program, lambda: program.command("seek0"))
        self.assertEqual(self.seek_by(program, lambda: self.click(program, 1050, 320)), by_token)


class SmallScreenTest(unittest.TestCase):
    def test_whole_canvas_on_a_1366_by_768_screen(self):
        display = harness.Display(1366, 768)
        self.addCleanup(display.close)
        program = harness.Program(display, [], {"VXCEMU_CAMERAS": "0"})
        self.addCleanup(program.cleanup)
        program.wait_for_window()
        program.wait_for_state(lambda s: s.get("mode") == "live", what="first state")
        # xwininfo: xdotool counts the frame's offset twice under openbox.
        info = display.run("xwininfo", "-id", program.window).stdout

        def field(name):
            return int(re.search(name + r":\s+(-?\d+)", info).group(1))
        x, y = field("Absolute upper-left X"), field("Absolute upper-left Y")
        width, height = field("Width"), field("Height")
        self.assertGreaterEqual(x, 0)
        self.assertGreaterEqual(y, 0)
        self.assertLessEqual(x + width, 1366)
        self.assertLessEqual(y + height, 768)
        # The canvas letterboxed in it: its corners (the panel's background)
        # and its picture area's corner are on the screen.
        scale = min(width / 1440, height / 800)
        left = x + (width - 1440 * scale) / 2
        top = y + (height - 800 * scale) / 2

        def at(cx, cy):
            return int(left + cx * scale), int(top + cy * scale)

        points = [at(2, 2), at(1437, 797), at(25, 25), at(1015, 765)]
        path = os.path.join(program.dir, "screen.png")

        def canvas_shown():
            if display.run("import", "-window", "root", path).returncode != 0:
                return None
            width_, height_, pixels, _ = harness.probe_png(path, points)
            return pixels if pixels == [(24, 24, 24), (24, 24, 24), (50, 50, 50), (50, 50, 50)] else None
        harness.wait_until(canvas_shown, 30, "the whole canvas on the screen")


if __name__ == "__main__":
    unittest.main()
