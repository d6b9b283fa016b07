"""The two-station demonstration end to end: station 2 answers /api/history for a parameter of
station 1 with what station 1's long-term storage keeps, asked over the service point."""
import json
import pathlib
import signal
import tempfile
import unittest

import demo_test
from demo_test import Demo, alive, eventually, get, listed_parameters, parameter_names
from demo_history_test import history, now_ms

PARAMETER = "Reactor temperature"  # an analog parameter of station 1 that follows the plant's sine
WINDOW_MS = 60_000
ENOUGH = 10


@unittest.skipIf(demo_test.MISSING, f"this build lacks the station's programs {demo_test.MISSING}")
class DemoTwoStationsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="ulvo-demo-two-")
        self.work = pathlib.Path(self.folder.name) / "work"
        self.demo = None

    def tearDown(self):
        reports = demo_test.end_run(self.demo, self.folder)
        if reports:
            self.fail(f"a sanitizer reported in the station:{reports}")

    def test_station_2_answers_history_of_station_1s_parameter_from_station_1s_storage(self):
        self.demo = Demo(self.work, "--two-stations")
        first_port = self.demo.port("web")
        second_port = self.demo.port("web2")
        pids = self.demo.pids()
        names = sorted(parameter_names())
        eventually(lambda: sorted(listed_parameters(second_port, "shortName") or []) == names,
                   "station 2's list of station 1's parameters")
        mirrored = {r["shortName"]: r for r in json.loads(get(second_port, "/api/list/parameter?begin=0&count=1000")[1])}
        gid = mirrored[PARAMETER]["gid"]
        self.assertEqual(gid.split(".")[0], "1", "a parameter of station 1")

        # Station 2 keeps no history of its own: every point it answers was read from station 1's
        # long-term storage, so both stations answer the same points for one closed window.
        found = {}

        def enough():
            last = now_ms()
            points = history(second_port, gid, last - WINDOW_MS, last)
            if points and len(points) >= ENOUGH:
                found.update(points=points, first=last - WINDOW_MS, last=last)
                return True
            return False

        eventually(enough, f"{ENOUGH} points of station 1's {PARAMETER} in station 2's history", deadline=180)
        points, first, last = found["points"], found["first"], found["last"]
        # The minute's points, and at most the one before it and the one after it (the value the
        # minute starts with and the one its last value gave way to).
        inside = [t for t, _, _ in points if first <= t <= last]
        self.assertLessEqual(len(points) - len(inside), 2, (points, first, last))
        for t, value, _state in points:
            self.assertTrue(0 <= value <= 1000, value)
        self.assertGreater(len({value for _, value, _ in points}), 1, "a sine moves")
        # The storage may still take in points of the window while it is read: asked of station 1,
        # then station 2, then station 1 again, each answer holds the one before it.
        answers = [history(port, gid, first, last) for port in (first_port, second_port, first_port)]
        self.assertNotIn(None, answers)
        before, at_station_2, after = ({(t, v) for t, v, _ in answer} for answer in answers)
        self.assertLessEqual(before, at_station_2)
        self.assertLessEqual(at_station_2, after)
        self.assertTrue(at_station_2)
        # A window before any point: the first point alone (the value the history starts with),
        # not a time-out.
        early = history(second_port, gid, first - 10 * 86_400_000, first - 9 * 86_400_000)
        self.assertIsNotNone(early)
        self.assertEqual(len(early), 1, early)
        self.assertGreater(early[0][0], first - 9 * 86_400_000)

        self.demo.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.demo.finish(), 0, self.demo.output)
        for pid in pids:
            self.assertFalse(alive(pid), f"process {pid} still runs\n{self.demo.output}")
        # The read went from station 2 to the long-term storage of station 1 and came back to
        # station 2 (its own trace names the request).
        logs = (demo_test.state_folder(self.work) / "station2" / "machine" / "ULVO_LOG_DIR" / "logs").glob("*.log")
        text = "".join(log.read_text("latin-1") for log in logs)
        self.assertIn("style(3):GetHistory", text)
        self.assertIn("demo\\lgst", text)


if __name__ == "__main__":
    unittest.main()
