"""The real program with a camera that misbehaves: one far larger than the
machine's memory, and one whose frames never come."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class CameraFaultTest(harness.DisplayTest):
    def run_to_end(self, seconds, env):
        program = harness.Program(self.display, ["--run-seconds", seconds], env)
        self.addCleanup(program.cleanup)
        self.assertEqual(program.wait(120), 0)
        messages = program.messages()
        self.assertEqual(messages[-1], "SlateView end")
        return messages

    def test_oversized_camera_runs_on_without_it(self):
        messages = self.run_to_end("0.5", {"VXCEMU_SIZE": "20000x20000"})
        self.assertIn("VXC_GetXferDataSize: 0", messages)
        memory = [m for m in messages if m.endswith("does not fit in memory")]
        self.assertEqual(memory, ["TQ-3 record buffer of 1200 frames (114548 MB) does not fit in memory"])
        self.assertEqual(messages.count("TQ-3 is not available."), 1)
        self.assertFalse(any(m.startswith(("TQ-3 settings", "VXC_BeginXferData", "TQ-3 total")) for m in messages))
        self.assertIn("VXC_CloseDevice: 0", messages)
        self.assertTrue(any(m.startswith("screenshot (run-seconds): ") for m in messages))

    def test_stalled_camera_is_said_once(self):
        messages = self.run_to_end("3", {"VXCEMU_STALL": "1"})
        self.assertIn("VXC_BeginXferData: 0", messages)
        silent = [m for m in messages if m.startswith("TQ-3 no frames")]
        self.assertEqual(len(silent), 1, silent)
        self.assertRegex(silent[0], r"^TQ-3 no frames for \d+\.\d s$")
        self.assertGreaterEqual(float(re.search(r"\d+\.\d", silent[0]).group()), 1.0)
        self.assertNotIn("TQ-3 frames again", messages)
        self.assertIn("TQ-3 total: received 0, dropped 0, damaged 0, late 0", messages)


if __name__ == "__main__":
    unittest.main()
