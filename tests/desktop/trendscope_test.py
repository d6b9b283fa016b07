"""The oscilloscope on the running demonstration station, as its user meets it: scripts/run-demo
--desktop --open TrendScope on an X server of the test's own (with Mesa's OpenGL, which its graph
views draw with), driven with xdotool's clicks and keys. A set of graphs is made from the File
menu, its graph chosen in the parameter picker that the set's "Добавить графики" opens, and what
the windows show is compared with the station's REST answers: the picker's list with the
parameter list, the set's values under a marker over one minute with the history of that minute.

The texts the windows show are read by the screen reader (tests/desktop/screenreader), which only
reads their tables; the history the set reads is seen in the station's trace, which logs each read
of the long-term storage. One demonstration run serves the cases, in order; it is stopped by its
process id at the end.

ULVO_TRENDSCOPE_ADD_SECOND=S (0 to 59) adds the graph when the clock's second is S, for runs that
vary where in its minute the set's history begins."""
import datetime
import json
import os
import re
import time
import unittest
import urllib.request

from desktopkit import StationCase, eventually, missing, windows, xdotool

SCOPE = r"Осциллограф"
PICKER = r"Менеджер параметров$"
PARAMETER = "Reactor temperature"
MISSING = missing("TrendScope.so", "ParamPicker.so")

# Places on the windows, taken from their screenshots (the main window at its form's 1010 x 725,
# a set open in it; the picker at its 924 x 765).
MENU_FILE = (20, 9)
APPEND_GRAPHS = (56, 71)      # the set's tool bar: "Добавить графики"
SELECT_MODE = (127, 71)       # the set's tool bar: "Выбор"
SHOW_MARKERS = (770, 71)      # the set's tool bar: "Show markers"
MARKER_HANDLES = 96           # the height of the markers' handles at the top of the graph view
MARKER_1 = 78                 # where marker 1 stands in a set just opened
PICKER_ALL = (85, 59)         # the folder tree's top item, "Параметры": every parameter
PICKER_PATTERN = (550, 12)
PICKER_FIND = (885, 12)
PICKER_FIRST_ROW = (540, 59)


def acting_until(check, act, what, show=None, every=2.0):
    """eventually(check), doing `act` first and again every `every` seconds while check fails: for a
    click that the window may take before it is ready for it."""
    last = [0.0]

    def step():
        value = check()
        if not value and time.monotonic() - last[0] >= every:
            last[0] = time.monotonic()
            act()
        return value

    return eventually(step, what, show=show)


def rows_of(view, column):
    """The texts of one column of a view that the screen reader gave, by the column's title."""
    index = view["columns"].index(column)
    return [row[index] for row in view["rows"]]


@unittest.skipIf(MISSING, f"this build has no {', '.join(MISSING)}")
class TrendScopeTest(StationCase):
    tools = ("TrendScope",)
    options = {"opengl": True, "reader": True}

    @classmethod
    def opened(cls, station):
        cls.scope = station.window(SCOPE, "the oscilloscope's window")

    def history_reads(self):
        """The station's trace lines of reads of the parameter's history from the long-term storage."""
        logs = sorted(self.station.trace_logs.glob("StationService_*.log"))
        return [line for log in logs for line in log.read_text(errors="replace").splitlines()
                if "запрос lgst" in line and "&guid=1.0&" in line]

    def history(self, gid, begin, end):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.station.port()}/api/history/{gid}?from={begin}&to={end}",
                                    timeout=30) as reply:
            return json.loads(reply.read())

    def values_row(self):
        """The value table's row of the parameter's graph, as {column title: text}, or None.
        While the graph's history loads, its name's cell also shows the share loaded ("45.0%"):
        the row then holds it under "Loading"."""
        view = self.station.view(SCOPE, "view")
        for row in view["rows"] if view else []:
            shown = dict(zip(view["columns"], row))
            loading = re.fullmatch(re.escape(PARAMETER) + r" ([0-9.]+%)", shown.get("Name", ""))
            if loading:
                shown["Name"], shown["Loading"] = PARAMETER, loading.group(1)
            if shown.get("Name") == PARAMETER:
                return shown
        return None

    def test_a_a_set_made_from_the_menu_shows_the_graph_chosen_in_the_picker(self):
        s = self.station
        self.assertRegex(windows(s.display)[self.scope], r"\[Администратор\]")
        s.shot("trendscope_opened")
        # The floating tree of sets lies over the menu bar: its user drags it aside by its title.
        tree = s.window(r"^Set graphics$")
        xdotool(s.display, "mousemove", "--window", str(tree), "40", "8", "mousedown", "1")
        xdotool(s.display, "mousemove", "--sync", "700", "300", "mousemove", "--sync", "1200", "8", "mouseup", "1")
        eventually(lambda: "\nX=0\n" not in xdotool(s.display, "getwindowgeometry", "--shell", str(tree)),
                   "the tree of sets moved aside")
        # File, its first entry "Создать набор графиков": the dialog for the new set's name.
        xdotool(s.display, "mousemove", "--window", str(self.scope), *map(str, MENU_FILE), "mousedown", "1")
        time.sleep(0.3)
        xdotool(s.display, "mouseup", "1")
        menu = eventually(s.shown_popup, "the File menu")
        s.shot("trendscope_file_menu", menu)
        xdotool(s.display, "key", "Down", "Return")
        named = s.window(r"^Create set$", "the new set's dialog")
        time.sleep(0.5)
        s.shot("trendscope_new_set", named)
        # Its name as proposed ("New set"), confirmed with Return.
        xdotool(s.display, "key", "Return")
        s.gone(r"^Create set$")
        eventually(lambda: s.view(r"^Set graphics$", "treeView") and s.view(r"^Set graphics$", "treeView")["rows"],
                   "the new set in the tree of sets", show=s.screen)
        time.sleep(1)
        s.shot("trendscope_set_opened", self.scope)

        # "Добавить графики" of the set: the parameter picker, a dialog of the oscilloscope's window.
        s.click(self.scope, *APPEND_GRAPHS)
        picker = s.window(PICKER, "the parameter picker")
        eventually(lambda: (s.view(PICKER, "viewFolders") or {}).get("rows"), "the picker's folders", show=s.screen)
        # Its top folder, "Параметры": every analog and discrete parameter of the station.
        expected = sorted(p["name"] for p in s.parameters() if p["type"] in ("Analog", "Discrete"))
        listed = acting_until(lambda: (lambda v: v if v and sorted(rows_of(v, "Имя")) == expected else None)(
            s.view(PICKER, "viewParameters")), lambda: s.click(picker, *PICKER_ALL),
            "the station's parameters in the picker", show=lambda: s.view(PICKER, "viewParameters"))
        self.assertEqual(len(listed["rows"]), 26)
        time.sleep(0.5)
        s.shot("trendscope_picker", picker)

        # A search: the table narrows to the parameters whose names hold the word.
        s.click(picker, *PICKER_PATTERN)
        s.type(picker, "Reactor")
        time.sleep(0.5)
        s.shot("trendscope_picker_typed", picker)

        # "Найти" (the first click may only close the completer's list of words).
        found_rows = acting_until(lambda: (lambda v: v if v and rows_of(v, "Имя") == [PARAMETER] else None)(
            s.view(PICKER, "viewParameters")), lambda: s.click(picker, *PICKER_FIND), "the search's rows",
            show=lambda: s.view(PICKER, "viewParameters"))
        self.assertEqual(rows_of(found_rows, "ИД"), ["1.0"])
        time.sleep(0.5)
        s.shot("trendscope_picker_found", picker)

        # Chosen by a double click on its row: the picker closes, the set shows the graph.
        second = os.environ.get("ULVO_TRENDSCOPE_ADD_SECOND")
        if second:
            waited = time.monotonic()
            while int(time.time()) % 60 != int(second) and time.monotonic() - waited < 61:
                time.sleep(0.02)
        s.click(picker, *PICKER_FIRST_ROW, repeat=2)
        s.gone(PICKER, "the picker closed")
        row = eventually(self.values_row, "the graph in the value table", show=s.screen)
        self.assertEqual(row["Units"], "degC")
        eventually(lambda: (self.values_row() or {}).get("Value", "") not in ("", "No data"),
                   "the graph's value", show=self.values_row)
        time.sleep(1)
        s.shot("trendscope_set_with_graph", self.scope)

    def test_b_the_sets_values_over_a_minute_are_the_history_of_that_minute(self):
        s = self.station
        self.assertIsNotNone(self.values_row(), "the first case made the set")
        gid = "1.0"
        # The first whole minute of the station's history, once it lies in the past.
        now = int(time.time() * 1000)
        first = eventually(lambda: self.history(gid, now - 3600 * 1000, now + 60000), "the parameter's history")[0][0]
        begin = (first // 60000 + 1) * 60000
        end = begin + 60000
        eventually(lambda: time.time() * 1000 > end + 15000, "the minute's end", deadline=200)
        points = self.history(gid, begin - 10000, end + 10000)
        self.assertGreater(len(points), 60, points)

        # The set stands still ("Выбор") and shows its markers: the table then prints marker 1's
        # time (T1) and the graph's value there (V1).
        s.click(self.scope, *SELECT_MODE)
        s.click(self.scope, *SHOW_MARKERS)
        eventually(lambda: "T1" in (self.values_row() or {}), "the markers' columns", show=self.values_row)
        # "Обновить" (F5), pressed on the main window: the set reads its graphs' history from the
        # station again. Before it the set reads nothing for a while (it stands still), so that the
        # read after it is F5's; the case's own REST reads are logged alike, and none is made from
        # here until that read is seen.
        seen = [None, 0.0]

        def quiet():
            reads = len(self.history_reads())
            if reads != seen[0]:
                seen[0], seen[1] = reads, time.monotonic()
                return None
            return reads if reads and time.monotonic() - seen[1] >= 5 else None

        before = eventually(quiet, "the set's history read, and no read since for a while",
                            show=lambda: self.history_reads()[-5:])
        xdotool(s.display, "windowraise", str(self.scope))
        xdotool(s.display, "windowfocus", str(self.scope))
        xdotool(s.display, "key", "F5")
        eventually(lambda: self.history_reads()[before:], "a history read after F5",
                   show=lambda: self.history_reads()[-5:])
        s.shot("trendscope_markers", self.scope)
        day = datetime.datetime.fromtimestamp(begin / 1000).date()

        def printed_time(text):
            clock = datetime.datetime.strptime(text, "%H:%M:%S.%f").time()
            return int(datetime.datetime.combine(day, clock).timestamp() * 1000)

        marker = [MARKER_1]

        def drag_marker_to(x):
            """Drags marker 1 by its handle to x; answers the row the table prints then."""
            before = self.values_row()["T1"]
            xdotool(s.display, "mousemove", "--window", str(self.scope), str(marker[0]), str(MARKER_HANDLES),
                    "mousedown", "1", "mousemove", "--window", str(self.scope), str(x), "200", "mouseup", "1")
            marker[0] = x
            return eventually(lambda: (lambda r: r if r and r["T1"] != before else None)(self.values_row()),
                              f"marker 1 at {x}", show=self.values_row)

        # Two places tell where the minute lies on the time axis (the axis is linear).
        a = drag_marker_to(300)
        b = drag_marker_to(500)
        per_pixel = (printed_time(b["T1"]) - printed_time(a["T1"])) / 200
        self.assertGreater(per_pixel, 0)
        x = 500 + int((begin - printed_time(b["T1"])) / per_pixel) + 1
        # Once read again, the minute's history is there under the marker.
        drag_marker_to(x)
        # The history comes in several answers: the minute is read once the last is in (the name's
        # cell no longer shows a share loaded), as before that the set draws a line over the part
        # still missing.
        eventually(lambda: (lambda r: re.match(r"^-?[0-9]", r["V1"]) and "Loading" not in r)(self.values_row()),
                   "the history read again", show=self.values_row)
        x += 1
        read = []
        while True:
            row = drag_marker_to(x)
            t = printed_time(row["T1"])
            if t >= end:
                break
            if t >= begin:
                read.append((t, row["T1"], row["V1"]))
            x += 1
            self.assertLess(x, 1005, f"the minute's end is not in the set's view: {row}")
        s.shot("trendscope_minute_read", self.scope)
        self.assertGreater(len(read), 60, read)

        # Each value printed follows the history. Two rules, with half a unit of the value's last
        # printed digit allowed (and, for the first, the change over the millisecond to which the
        # time is printed):
        # - everywhere, the value lies within the history's values of two sampling steps about
        #   the time printed, widened by the largest change between two of those points;
        # - where the history's two points about the time follow each other at the plant's sampling
        #   step, the value is the history's line between them.
        steps = sorted(b[0] - a[0] for a, b in zip(points, points[1:]))
        step = steps[len(steps) // 2]
        outside, wrong, compared = [], [], 0
        for t, shown_time, shown in read:
            self.assertRegex(shown, r"^-?[0-9]+(\.[0-9]+)?$", f"{PARAMETER} at {shown_time}")
            value = float(shown)
            rounding = 0.5 * 10 ** -(len(shown.split(".")[1]) if "." in shown else 0) + 1e-6
            near = [p[1] for p in points if abs(p[0] - t) <= 2 * step]
            change = max((abs(b - a) for a, b in zip(near, near[1:])), default=0)
            before = [p for p in points if p[0] <= t]
            after = [p for p in points if p[0] > t]
            self.assertTrue(near and before and after, f"history around {shown_time}")
            if not min(near) - change - rounding <= value <= max(near) + change + rounding:
                outside.append(f"at {shown_time} the window prints {shown}, the history about it holds {near}")
            (t0, v0, _), (t1, v1, _) = before[-1], after[0]
            if t1 - t0 > 1.5 * step:
                continue
            compared += 1
            expected = v0 + (t - t0) * (v1 - v0) / (t1 - t0)
            if abs(value - expected) > rounding + abs(v1 - v0) / (t1 - t0):
                wrong.append(f"at {shown_time} the window prints {shown}, the history gives {expected:.3f} "
                             f"between {before[-1]} and {after[0]}")
        minute = [p for p in points if begin <= p[0] < end]
        self.assertEqual(outside, [], f"{PARAMETER}: values outside the history {minute}")
        self.assertGreater(compared, 40, f"values compared of {len(read)} read")
        self.assertEqual(wrong, [], f"{PARAMETER}: {len(wrong)} of {compared} values are not the history's {minute}")

        # Every point the station stored in the minute is on the window's line: each value the window
        # prints on either side of the point, up to the history's point before or after it, is the
        # line drawn through the point (within the rounding and the change over the millisecond, as
        # above). Where the history's point beside it does not follow at the sampling step, the value
        # printed nearest the point is within what a line through it may change in between. A point
        # the set skipped leaves its line elsewhere.
        off = []
        for i, (pt, pv, *_) in enumerate(points):
            if not begin <= pt < end:
                continue
            near = min(read, key=lambda r: abs(r[0] - pt))
            sides = [(a, b) for a, b in ((points[i - 1] if i else None, points[i]),
                                         (points[i], points[i + 1] if i + 1 < len(points) else None))
                     if a and b and b[0] > a[0]]
            slope = max((abs(b[1] - a[1]) / (b[0] - a[0]) for a, b in sides), default=0)
            printed = []
            for a, b in sides:
                if b[0] - a[0] > 1.5 * step:
                    continue
                for t, shown_time, shown in read:
                    if a[0] <= t <= b[0]:
                        expected = a[1] + (t - a[0]) * (b[1] - a[1]) / (b[0] - a[0])
                        printed.append((t, shown_time, shown, expected, abs(b[1] - a[1]) / (b[0] - a[0])))
            if not printed:
                t, shown_time, shown = near
                printed.append((t, shown_time, shown, pv, slope * (abs(t - pt) + 1)))
            bad = []
            for t, shown_time, shown, expected, change in printed:
                rounding = 0.5 * 10 ** -(len(shown.split(".")[1]) if "." in shown else 0) + 1e-6
                if abs(float(shown) - expected) > rounding + change:
                    bad.append(f"at {shown_time} it prints {shown}, the line through it {expected:.3f}")
            if bad:
                off.append(f"the point {points[i]} (between {points[i - 1] if i else None} and "
                           f"{points[i + 1] if i + 1 < len(points) else None}) is not on the window's line: {bad}")
        self.assertEqual(off, [], f"{PARAMETER}: {len(off)} of the {len(minute)} points stored in the minute")

if __name__ == "__main__":
    unittest.main()
