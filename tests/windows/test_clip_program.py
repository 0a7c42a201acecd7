"""The Windows program under Wine keeps and shares a clip: with --control-key
the tablet commands need the run's key, the token "save" writes the clip as
an AVI and an MP4 through the cross-built libraries (read back by Debian's
ffprobe and a strict ffmpeg), and the clip routes serve it. A temporary file
that a killed save left is removed at start.
"""
import json
import os
import re
import socket
import subprocess
import sys
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_support import PROGRAM_FILES, Folder, messages_of, read_log, record_clip, wait_until  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(port, path, headers=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


class ClipProgram(unittest.TestCase):
    def setUp(self):
        self.folder = Folder(*PROGRAM_FILES)
        self.addCleanup(self.folder.remove)

    def test_keyed_commands_save_and_clip_routes(self):
        port = free_port()
        # What a save killed with its process leaves behind.
        os.makedirs(self.folder.path("logs"))
        leftover = "clip_20260101_000000.tmp.mp4"
        with open(self.folder.path("logs", leftover), "wb") as f:
            f.write(b"\0" * 1000)
        program = self.folder.start("slateview.exe", "--port", str(port), "--control-key",
                                    "--record-seconds", "0.2", "--run-seconds", "600")
        self.addCleanup(program.stop)
        logs = self.folder.path("logs")

        # The run log's lines (the console's reach the pipe only in blocks).
        def messages():
            out = []
            for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
                if name.endswith(".log"):
                    out += messages_of(read_log(os.path.join(logs, name))[1])
            return out

        def logged(pattern, timeout=60):
            rx = re.compile(pattern)
            try:
                return wait_until(lambda: next((m for m in messages() if rx.search(m)), None), timeout,
                                  "log line " + pattern)
            except AssertionError as e:
                raise AssertionError("%s; the log's last lines:\n%s" % (e, "\n".join(messages()[-25:])))

        key = logged(r"^address: http://[0-9.]+:%d/\?k=[0-9a-f]{24}$" % port).rsplit("k=", 1)[1]
        logged(r"^clip save: removed %s, left by a save that did not finish$" % re.escape(leftover))
        self.assertFalse(os.path.exists(os.path.join(logs, leftover)))

        def state():
            if program.proc.poll() is not None:
                raise AssertionError("the program ended early:\n" + "\n".join(program.console()[-20:]))
            try:
                return json.loads(get(port, "/state")[2])
            except OSError:
                return None

        self.assertEqual(wait_until(state, 60, "the first state")["save"], -1)
        status, _, body = get(port, "/cmd?c=rec")
        self.assertEqual((status, body), (403, b"forbidden"))
        status, _, body = get(port, "/cmd?k=%s0&c=rec" % key)
        self.assertEqual(status, 403)

        def command(token):
            status, _, body = get(port, "/cmd?k=%s&c=%s" % (key, token))
            self.assertEqual((status, body), (200, b"ok"))
        record_clip(state, command)
        self.assertEqual(get(port, "/cmd?k=%s&c=save" % key)[0], 200)
        logged(r"^clip save: .*clip_\d{8}_\d{6}\.avi \(\d+ frames\)$")
        saved = logged(r"^clip saved: ", 300)
        wait_until(lambda: (state() or {}).get("save") == -1, 30, "the save to end")

        status, _, body = get(port, "/clips")
        clips = json.loads(body)
        self.assertEqual(len(clips), 1)
        name = clips[0]["name"]
        self.assertTrue(saved.endswith("\\" + name), saved)
        self.assertGreater(clips[0]["frames"], 0)
        files = sorted(os.listdir(logs))
        self.assertIn(name, files)
        self.assertFalse([f for f in files if ".tmp" in f], files)
        with open(os.path.join(logs, name), "rb") as f:
            avi = f.read()
        self.assertEqual(clips[0]["bytes"], len(avi))
        mp4 = os.path.join(logs, name[:-4] + ".mp4")
        self.assertIn(os.path.basename(mp4), files)
        self.assertIn(name[:-4] + ".times", files)
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                "-show_entries", "stream=codec_name,pix_fmt,r_frame_rate,nb_read_frames",
                                "-of", "default=noprint_wrappers=1", mp4],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=True).stdout
        self.assertEqual(probe, "codec_name=h264\npix_fmt=yuv420p\nr_frame_rate=30/1\nnb_read_frames=%d\n"
                         % clips[0]["frames"])
        for path in (mp4, os.path.join(logs, name)):
            strict = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual((strict.returncode, strict.stdout), (0, ""), path)

        status, headers, body = get(port, "/clips/" + name, {"Range": "bytes=0-11"})
        self.assertEqual((status, body), (206, avi[:12]))
        self.assertEqual(body[:4] + body[8:12], b"RIFFAVI ")
        self.assertIn("attachment", headers["Content-Disposition"])
        status, headers, body = get(port, "/clips/" + name[:-4] + "/1.jpg")
        self.assertEqual(status, 200)
        self.assertEqual(body[:2], b"\xff\xd8")
        self.assertIn(body, avi)
        self.assertEqual(get(port, "/clips/..\\" + name)[0], 404)
        self.assertEqual(get(port, "/clips/" + name[:-4] + "/%d.jpg" % (clips[0]["frames"] + 1))[0], 404)
        # The gallery links the clip's player page and its thumbnail.
        status, _, body = get(port, "/gallery")
        self.assertEqual(status, 200)
        self.assertIn(('<a href="/clips/%s">' % name[:-4]).encode(), body)
        status, _, body = get(port, "/clips/" + name[:-4] + "/mark.jpg")
        self.assertEqual((status, body[:2]), (200, b"\xff\xd8"))



if __name__ == "__main__":
    unittest.main()
