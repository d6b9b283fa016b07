"""The report wizard on the running demonstration station, as a user meets it: scripts/run-demo
--desktop --open ReportComposer on an X server of the test's own, a table of sampled values of
"Reactor temperature" over a past interval of the station made from the wizard's window by keys
and clicks (the parameter chosen in the parameter wizard, opened as the README says), and the
workbook it writes read back with openpyxl and compared with the station's /api/history.
Screenshots of every step are saved for review (ULVO_SCREENSHOT_DIR)."""
import datetime
import pathlib
import shutil
import struct
import tempfile
import time
import unittest
import urllib.parse

import openpyxl

from desktopkit import Station, eventually, missing, window, windows, xdotool

WIZARD = r"Мастер отчётов"
PARAMETER_WIZARD = r"Мастер параметров"
PARAMETER = "Reactor temperature"
REPORT = "Reactor"
# The interval: two minutes that ended a little before the report is made (the station's
# storage has them by then), sampled every 2 s (the period chosen in the combo box).
SPAN_S = 120
PERIOD_S = 2
SETTLE_S = 20
MISSING = missing("ReportComposer.so", "ParamFinder.so")

# Places in the wizard's window (made 1600 x 1000), read off its screenshots. The settings view
# moves down once a parameter is in the report (the create button then shows).
FILE_MENU = (27, 10)
CREATE_ROOT_ITEM = (60, 31)
RADIO_TABLE = (291, 107)
ALL_DAY = (663, 184)
BEGIN_HOURS = (452, 184)
END_HOURS = (452, 216)
PERIOD_COMBO = (589, 247)
APPEND = (1441, 733)
FOLDER = (887, 892)
CREATE = (1513, 945)
# In the parameter wizard: the first row of its list of parameters, the first entry of its
# "Файл" menu ("Добавить").
FIRST_PARAMETER = (306, 91)
ADD_ITEM = (66, 33)


def f32(value):
    """A value as the station keeps it: a 32-bit float."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


@unittest.skipIf(MISSING, f"this build has no {', '.join(MISSING)}")
class ReportWizardTest(unittest.TestCase):
    def setUp(self):
        # A new report set takes today as its day: the interval is typed as times of that day, so
        # the case keeps off the minutes around local midnight (waiting them out would outlast the
        # case's time limit).
        now = datetime.datetime.now().time()
        if not datetime.time(0, 10) <= now <= datetime.time(23, 45):
            self.skipTest(f"local time {now:%H:%M}: the report's interval would cross midnight")
        self.reports = pathlib.Path(tempfile.mkdtemp(prefix="ulvo-reports-"))
        self.addCleanup(shutil.rmtree, self.reports, ignore_errors=True)
        self.station = Station("ReportComposer").started()
        self.addCleanup(self.station.stop)

    def press(self, win, place):
        self.station.click(win, *place)
        time.sleep(0.5)

    def run_steps(self, win, steps):
        for step in steps:
            if isinstance(step, tuple):
                xdotool(self.station.display, "mousemove", "--window", str(win), str(step[0]), str(step[1]), "click",
                        "1", check=False)
            else:
                xdotool(self.station.display, "key", "--window", str(win), step, check=False)
            time.sleep(1)

    def until_shown(self, pattern, what, win, *steps):
        """Runs `steps` in `win` (see until_gone) again until a window whose title matches
        `pattern` shows, and gives its id."""
        def shown():
            found = window(self.station.display, pattern)
            if not found:
                self.run_steps(win, steps)
                found = window(self.station.display, pattern)
            return found

        return eventually(shown, what, show=lambda: windows(self.station.display))

    def until_gone(self, win, what, *steps):
        """Runs `steps` (key names, or (x, y) places to click) in the window `win` again until
        the window is gone. Under load a press may come before the window takes keys, and a key
        that ends the window leaves xdotool without it for the key's release."""
        def gone():
            if win not in windows(self.station.display):
                return True
            self.run_steps(win, steps)
            return win not in windows(self.station.display)

        eventually(gone, what, show=lambda: windows(self.station.display))

    def type_time(self, win, place, moment):
        """A double click selects the hours of a time editor; its sections fill one after another."""
        self.station.click(win, *place, repeat=2)
        time.sleep(0.3)
        self.station.type(win, moment.strftime("%H%M%S"))
        time.sleep(0.5)

    def test_a_table_of_values_made_in_the_window_holds_the_stations_history(self):
        s = self.station
        wizard = s.window(WIZARD, "the report wizard's window")
        self.assertIn("opening ReportComposer on the station", s.said())
        self.assertRegex(windows(s.display)[wizard], r"\[Администратор\]")
        gid = next(p for p in s.parameters() if p["name"] == PARAMETER)
        # The first point the station keeps: the interval begins well after it.
        started = eventually(lambda: self.first_point(gid["gid"]), "the parameter's first point in the history",
                             deadline=180)
        xdotool(s.display, "windowsize", str(wizard), "1600", "1000")
        time.sleep(1)
        s.shot("report_wizard_opened", wizard)

        # "Файл", its first entry "Создать корневой отчет": the dialog asks the set's name.
        dialog = self.until_shown(r"^Create object$|^Создать", "the name dialog of a new report set", wizard,
                                  FILE_MENU, CREATE_ROOT_ITEM)
        s.keys(dialog, "ctrl+a")
        s.type(dialog, REPORT)
        time.sleep(0.5)
        s.shot("report_wizard_name", dialog)
        self.until_gone(dialog, "the name dialog accepted", "Return")
        eventually(lambda: REPORT in windows(s.display).get(wizard, ""), "the new set current in the title",
                   show=lambda: windows(s.display))
        time.sleep(1)
        s.shot("report_wizard_new_set", wizard)

        # The table of values, not the whole day, sampled every 2 s (the entry after "1 сек").
        self.press(wizard, RADIO_TABLE)
        self.press(wizard, ALL_DAY)
        self.press(wizard, PERIOD_COMBO)
        time.sleep(0.5)
        s.keys(wizard, "Down")
        time.sleep(0.3)
        s.keys(wizard, "Return")
        time.sleep(0.5)
        s.shot("report_wizard_table_of_values", wizard)

        # "Добавить" hands the choice to the parameter wizard, which the user opens first.
        opened = s.tool("open", "ParamFinder")
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        finder = s.window(PARAMETER_WIZARD, "the parameter wizard's window")
        time.sleep(2)
        self.press(wizard, APPEND)
        # Its list takes a typed name as a search; "Файл" > "Добавить" hands the row over and
        # closes the parameter wizard (its menu by clicks: the mnemonic of a Cyrillic letter
        # needs a key that xdotool maps only for the moment of its press, lost under load).
        self.press(finder, FIRST_PARAMETER)
        s.type(finder, PARAMETER)
        time.sleep(1)
        s.shot("report_wizard_parameter_chosen", finder)
        self.press(finder, FILE_MENU)
        s.shot("report_wizard_parameter_menu")
        self.run_steps(finder, [ADD_ITEM])
        self.until_gone(finder, "the parameter wizard closed after handing the parameter over", FILE_MENU, ADD_ITEM)
        time.sleep(1)

        # The reports' folder: the test's own.
        self.press(wizard, FOLDER)
        s.keys(wizard, "ctrl+a")
        s.type(wizard, str(self.reports))
        # The folder completer's popup would take the next click.
        s.keys(wizard, "Escape")
        time.sleep(0.5)

        # Two minutes of the station's past, ending SETTLE_S before now, in whole seconds.
        eventually(lambda: time.time() >= started / 1000 + SPAN_S + SETTLE_S + 15, "enough of the station's history",
                   deadline=SPAN_S + SETTLE_S + 240)
        end = datetime.datetime.now().replace(microsecond=0) - datetime.timedelta(seconds=SETTLE_S)
        begin = end - datetime.timedelta(seconds=SPAN_S)
        self.assertEqual(begin.date(), end.date())
        self.type_time(wizard, BEGIN_HOURS, begin)
        self.type_time(wizard, END_HOURS, end)
        s.shot("report_wizard_settings", wizard)

        s.click(wizard, *CREATE)
        # The progress window of a short report stays for a moment only: its picture is taken
        # when it is caught.
        caught = time.monotonic() + 5
        while time.monotonic() < caught:
            found = xdotool(s.display, "search", "--onlyvisible", "--name", f"^Создание отчета <{REPORT}>",
                            check=False).split()
            if found:
                try:
                    s.shot("report_wizard_progress", found[0])
                except Exception:  # gone meanwhile
                    pass
                break
        book = eventually(lambda: next(iter(self.reports.glob(f"{REPORT}_*.xlsx")), None), "the report's workbook",
                          show=lambda: (s.shot("report_wizard_no_workbook", wizard), list(self.reports.iterdir()))[1])
        s.gone(r"^Создание отчета", "the progress window closed")
        # The title counts running reports between brackets; none is left.
        eventually(lambda: " - [ " not in windows(s.display).get(wizard, " - [ "), "the title without a running report",
                   show=lambda: windows(s.display))
        time.sleep(1)
        s.shot("report_wizard_done", wizard)
        self.check_workbook(book, gid, begin, end)

    def first_point(self, gid):
        now = int(time.time() * 1000)
        points = self.station.rest(f"/api/history/{gid}?" + urllib.parse.urlencode({"from": now - 3_600_000,
                                                                                   "to": now}))
        return points[0][0] if points else None

    def check_workbook(self, path, record, begin, end):
        first = int(begin.timestamp() * 1000)
        last = int(end.timestamp() * 1000)
        # Every point from a while before the interval (the sample of its first tick is the last
        # point before it) to its end.
        points = self.station.rest(f"/api/history/{record['gid']}?" + urllib.parse.urlencode(
            {"from": first - 60_000, "to": last + 1000}))
        self.assertTrue(points and points[0][0] < first, f"no point before the interval: {points[:3]}")
        sheet = openpyxl.load_workbook(path).active
        self.assertEqual(sheet["A1"].value, "№")
        self.assertEqual(sheet["B1"].value, "Время")
        self.assertEqual(sheet["C1"].value, f"{record['shortName']} ({record['units']})")
        self.assertEqual(sheet["C1"].comment.text, record["name"])
        ticks = SPAN_S // PERIOD_S + 1
        rows = list(sheet.iter_rows(min_row=2, max_row=ticks + 1, max_col=3, values_only=True))
        self.assertIsNone(sheet.cell(row=ticks + 2, column=1).value, "a row after the interval's last tick")
        for i, (number, moment, value) in enumerate(rows):
            tick = first + i * PERIOD_S * 1000
            # The sample of a tick is the last point strictly before it (one at the tick counts for
            # the next). /api/history gives times in whole milliseconds, ticks are whole seconds,
            # so "before" reads the same in both.
            before = [p for p in points if p[0] < tick]
            expected = before[-1][1] if before[-1][2] != 0 else None
            self.assertEqual(number, i + 1)
            self.assertEqual(moment, time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(tick / 1000)))
            # The station keeps a value as a 32-bit float; the workbook and the JSON answer each
            # write it as a decimal text. The one difference allowed: both texts stand for the
            # same 32-bit float.
            if expected is None:
                self.assertIsNone(value, f"row {i + 2}: a point without data")
            else:
                self.assertIsNotNone(value, f"row {i + 2} at {moment}")
                self.assertEqual(f32(value), f32(expected), f"row {i + 2} at {moment}")
        # A sine of the plant: the samples are not all the same.
        self.assertGreater(len({v for _, _, v in rows}), 3, rows)


if __name__ == "__main__":
    unittest.main()
