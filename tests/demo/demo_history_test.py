"""The demonstration's history over REST: /api/history answers from what the station's long-term
storage (lgst) keeps, and what it kept before the station's processes were killed comes back after a
new start on the same working folder."""
import base64
import json
import os
import pathlib
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.parse

import demo_test
from demo_test import Demo, alive, eventually, get

ROOT = demo_test.ROOT
NRVREAD = ROOT / "lgst" / "tests" / "tools" / "nrvread.py"
PARAMETER = "Reactor temperature"  # an analog parameter of the plant that follows a sine
WINDOW_MS = 60_000                  # "the last minute"
ENOUGH = 10                         # points the parameter makes in well under a minute: enough
                                    # for a sine to move and for every one to be looked up
UNIX_EPOCH_TICKS = 116444736000000000  # 100-ns ticks from 1601 to 1970
RECORD = struct.Struct("<qIH")
# The history a window case waits for: its three windows of 5 s at the start, middle and end lie
# apart, with points between them that none of them may answer.
SPAN_MS = 20_000


def now_ms():
    return int(time.time() * 1000)


def gid_of(port, name):
    status, body = get(port, "/api/list/parameter?begin=0&count=1000")
    assert status == 200, status
    for record in json.loads(body):
        if record["name"] == name:
            return record["gid"]
    return None


def history(port, gid, first, last):
    """The points [time in ms, value, state] of /api/history; None while it does not answer."""
    query = urllib.parse.urlencode({"from": first, "to": last})
    try:
        status, body = get(port, f"/api/history/{gid}?{query}")
    except (OSError, urllib.error.HTTPError):
        return None
    if status != 200:
        return None
    return json.loads(body)


def stored_times(work, gid):
    """The times (ms) of the records in the parameter's channel files, read by the independent
    reader of the file format, and the problems it found (a time stored twice among them)."""
    channel = work / "Storage" / "demo" / "lgst" / gid
    if not channel.is_dir():
        return set(), [f"no channel folder {channel}"]
    run = subprocess.run(["/usr/bin/python3", str(NRVREAD), str(channel)], capture_output=True, text=True,
                         timeout=120)
    answer = json.loads(run.stdout)
    raw = base64.b64decode(answer["records"])
    times = set()
    seen = set()
    problems = list(answer["problems"])
    for offset in range(0, len(raw) - RECORD.size + 1, RECORD.size):
        ticks, _, _ = RECORD.unpack_from(raw, offset)
        if ticks in seen:
            problems.append(f"time {ticks} stored more than once")
        seen.add(ticks)
        times.add((ticks - UNIX_EPOCH_TICKS) // 10_000)
    return times, problems


@unittest.skipIf(demo_test.MISSING, f"this build lacks the station's programs {demo_test.MISSING}")
class DemoHistoryTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="ulvo-demo-history-")
        self.work = pathlib.Path(self.folder.name) / "work"
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            if run.process.poll() is None:
                run.process.send_signal(signal.SIGTERM)
                try:
                    run.finish()
                except subprocess.TimeoutExpired:
                    run.process.kill()
        reports = demo_test.sanitizer_reports(self.runs)
        self.folder.cleanup()
        if reports:
            self.fail(f"a sanitizer reported in the station:{reports}")

    def start(self, env=None):
        run = Demo(self.work, env=env)
        self.runs.append(run)
        port = run.port("web")
        gid = eventually(lambda: self._gid(port), "the parameter list")
        return run, port, gid

    @staticmethod
    def _gid(port):
        try:
            return gid_of(port, PARAMETER)
        except OSError:
            return None

    def recent_points(self, port, gid):
        """Waits until the last minute's history holds enough points; answers them with the range."""
        found = {}

        def enough():
            last = now_ms()
            first = last - WINDOW_MS
            points = history(port, gid, first, last)
            if points and len(points) >= ENOUGH:
                found.update(points=points, first=first, last=last)
                return True
            return False

        eventually(enough, f"{ENOUGH} points of {PARAMETER} in the last minute's history", deadline=180)
        return found["points"], found["first"], found["last"]

    def test_history_over_rest_returns_the_points_the_long_term_storage_keeps(self):
        # The station closes its channel files as it stops: it is given time for that on a slow
        # machine (a station killed at the end of the grace keeps its last records in the event
        # ring until its next start, not yet in the files this case reads).
        run, port, gid = self.start(env={"ULVO_DEMO_STOP_SECONDS": "180"})
        points, first, last = self.recent_points(port, gid)
        # The minute's points, and at most the one before it and the one after it (the value the
        # minute starts with and the one its last value gave way to).
        inside = [t for t, _, _ in points if first <= t <= last]
        self.assertLessEqual(len(points) - len(inside), 2, (points, first, last))
        self.assertEqual([t for t, _, _ in points], sorted(t for t, _, _ in points))
        for t, value, _state in points:
            self.assertTrue(0 <= value <= 200, value)  # the reactor's temperature, within its range
        self.assertGreater(len({value for _, value, _ in points}), 1, "a sine moves")
        run.process.send_signal(signal.SIGTERM)
        self.assertEqual(run.finish(timeout=demo_test.DEADLINE + 250), 0, run.output)
        self.assertNotIn("did not stop within", run.output)
        # Every point the page got is a record of the parameter's channel files.
        times, problems = stored_times(self.work, gid)
        self.assertEqual(problems, [])
        missing = [t for t, _, _ in points if t not in times]
        self.assertEqual(missing, [], f"{len(missing)} of {len(points)} points are in no channel file")
        # The history came from the long-term storage of the station itself.
        logs = list((demo_test.state_folder(self.work) / "machine" / "ULVO_LOG_DIR" / "logs").glob("*.log"))
        text = "".join(log.read_text("latin-1") for log in logs)
        self.assertIn("style(3):GetHistory", text)
        self.assertNotIn("refused create from", text)

    def test_history_written_before_a_sigkill_is_returned_after_a_new_start(self):
        run, port, gid = self.start()
        before, first, last = self.recent_points(port, gid)
        # Every process of the run at once, the script too: nothing stops in order.
        pids = run.pids()
        os.kill(run.process.pid, signal.SIGKILL)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        run.finish(timeout=60)
        for pid in pids:
            eventually(lambda: not alive(pid), f"process {pid} gone", deadline=60)

        again, port, gid_again = self.start()
        self.assertEqual(gid_again, gid)

        def kept():
            after = history(port, gid, first, last)
            return after if after is not None and {t for t, _, _ in before} <= {t for t, _, _ in after} else None

        after = eventually(kept, "the history of before the kill", deadline=180)
        self.assertEqual({(t, v) for t, v, _ in before} - {(t, v) for t, v, _ in after}, set())
        again.process.send_signal(signal.SIGTERM)
        self.assertEqual(again.finish(), 0, again.output)
        times, problems = stored_times(self.work, gid)
        self.assertEqual(problems, [])
        self.assertLessEqual({t for t, _, _ in before}, times)

    def test_a_window_answers_its_own_points_and_their_two_neighbours_at_the_start_middle_and_end(self):
        # The points of a run lie in the storage's first block, which holds up to a thousand
        # records: a window of a few seconds inside it must not get the block's other points, only
        # its own, the last one before it (the value it starts with) and the first one after it.
        run, port, gid = self.start()
        since = now_ms() - 3_600_000
        found = {}

        def spans():
            points = history(port, gid, since, now_ms())
            if points and points[-1][0] - points[0][0] >= SPAN_MS:
                found["all"] = points
                return True
            return False

        eventually(spans, f"{SPAN_MS // 1000} s of {PARAMETER}'s history", deadline=240)
        every = found["all"]
        first, last = every[0][0], every[-1][0]
        middle = (first + last) // 2
        # Points lie between the windows, so a window that answered its block's neighbours would show.
        self.assertTrue(any(first + 5_000 < t < middle - 2_500 for t, _, _ in every), every)
        self.assertTrue(any(middle + 2_500 < t < last - 5_000 for t, _, _ in every), every)
        for start, end in ((first, first + 5_000), (middle - 2_500, middle + 2_500), (last - 5_000, last),
                           (first - 3_600_000, first - 1)):
            answer = history(port, gid, start, end)
            self.assertIsNotNone(answer, (start, end))
            earlier = [t for t, _, _ in answer if t < start]
            later = [t for t, _, _ in answer if t > end]
            self.assertLessEqual(len(earlier), 1, f"{earlier} before {start}..{end}")
            self.assertLessEqual(len(later), 1, f"{later} after {start}..{end}")
            prior = [t for t, _, _ in every if t < start]
            if earlier and prior:
                self.assertEqual(earlier, prior[-1:], (start, end))
            # Times are answered in whole milliseconds: a point in the window's last millisecond
            # may lie past its end.
            expected = {(t, v) for t, v, _ in every if start <= t < end}
            self.assertLessEqual(expected, {(t, v) for t, v, _ in answer}, (start, end))
            if start >= first:
                self.assertTrue(expected, f"no points in {start}..{end}")
                self.assertEqual(earlier, prior[-1:], f"the point before {start}..{end}")
            else:
                # Before the history: its first point alone.
                self.assertEqual([t for t, _, _ in answer], [first], (start, end))
        run.process.send_signal(signal.SIGTERM)
        self.assertEqual(run.finish(), 0, run.output)


if __name__ == "__main__":
    unittest.main()
