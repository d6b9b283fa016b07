"""The applet host on the running demonstration station, as a user meets it: scripts/run-demo
--desktop --open Applets on an X server of the test's own opens the tool "Апплет демонстрации"
(/app=demo), which asks the station's "Applet" service to show the demonstration's applet
(applets/demo of the working folder) and ends. The applet shows the plant's values, which it reads
over the host's own live channel; it keeps what it shows in values.json of its folder. Its window
is closed from its own menu, the tool is closed and opened again with scripts/demo-tool, and the
station runs on throughout. One demonstration run serves the cases, in order; it is stopped by its
process id at the end."""
import json
import time
import unittest

from desktopkit import DEADLINE, Station, alive, eventually, missing, xshot

APPLET = r"\. Демонстрация$"
SHOWN = ["Reactor temperature", "Feed pressure", "Tank 1 level"]
# The rows' colours by state (the applet's own style): normal, warning, alarm.
ROW_COLOURS = [(136, 221, 136), (255, 238, 136), (255, 136, 136)]
MISSING = missing("Applets.so")


@unittest.skipIf(MISSING, f"this build has no {', '.join(MISSING)}")
class AppletHostTest(unittest.TestCase):
    station = None

    @classmethod
    def setUpClass(cls):
        cls.station = Station("Applets").started()

    @classmethod
    def tearDownClass(cls):
        if cls.station:
            cls.station.stop()

    def values_file(self):
        return self.station.work / "demo" / "applets" / "demo" / "values.json"

    def shown(self, after=0):
        """What the applet last showed (values.json), once it shows every value, written after
        `after` (ms since the epoch); None before."""
        try:
            seen = json.loads(self.values_file().read_text())
        except (OSError, ValueError):
            return None
        values = seen.get("values", {})
        fed = all(values.get(name, {}).get("state") for name in SHOWN)
        return seen if fed and seen.get("time", 0) > after else None

    def applet_window(self):
        # It shows once Qt WebEngine's own processes have started and loaded the page: minutes on
        # a machine as loaded as a test run's (seen past two there).
        return self.station.window(APPLET, "the applet's window", deadline=3 * DEADLINE)

    def close_by_its_menu(self, shot):
        """Файл of the window's menu bar, then its last item, Закрыть (places taken from the
        screenshots of the window and of the menu)."""
        s = self.station
        win = self.applet_window()
        menu = s.menu(win, 27, 10, "the menu Файл")
        time.sleep(1)
        s.shot(shot, menu)
        s.click(menu, 60, 89)
        s.gone(APPLET, "the applet's window closed")

    def assert_station_runs_on(self):
        s = self.station
        time.sleep(3)
        self.assertTrue(alive(s.station_pid()), s.said())
        self.assertEqual(sorted(p["name"] for p in s.parameters() if p["name"] in SHOWN), sorted(SHOWN))

    def test_a_the_applet_shows_the_stations_values_as_they_change(self):
        s = self.station
        self.assertIn("opening Applets on the station", s.said())
        win = self.applet_window()
        first = eventually(self.shown, "the applet's values", show=lambda: self.values_file().exists())
        later = eventually(lambda: (lambda seen: seen if seen and seen["values"] != first["values"] else None)(
            self.shown(first["time"])), "the applet's values changed")
        time.sleep(1)
        picture = s.shot("applet_values", win)
        # The rows are painted in the colour of their states: drawn from the station's events.
        self.assertGreater(sum(xshot.count(picture, colour) for colour in ROW_COLOURS), 500,
                           "no row of the applet shows a state")
        parameters = {p["name"]: p for p in s.parameters()}
        for name in SHOWN:
            value = later["values"][name]
            self.assertEqual(value["units"], parameters[name]["units"], name)
            low, high = parameters[name]["property"]["minViewport"], parameters[name]["property"]["maxViewport"]
            self.assertTrue(low <= value["value"] <= high, f"{name}: {value} outside {low}..{high}")
            self.assertRegex(value["text"], r"^\d+(\.\d+)?$", name)

    def test_b_closed_by_the_tool_and_by_its_window_the_station_runs_on_and_it_opens_again(self):
        s = self.station
        self.applet_window()
        closed = s.tool("close", "Applets")
        self.assertEqual(closed.returncode, 0, closed.stdout + closed.stderr)
        self.assertEqual(closed.stdout.strip(), "StationService: closing Applets on the station")
        self.assert_station_runs_on()
        self.close_by_its_menu("applet_menu_file")
        s.shot("applet_closed")
        self.assert_station_runs_on()
        # Opened again: a new window, which shows the values again.
        closed_at = int(time.time() * 1000)
        opened = s.tool("open", "Applets")
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        self.assertEqual(opened.stdout.strip(), "StationService: opening Applets on the station")
        win = self.applet_window()
        eventually(lambda: self.shown(closed_at), "the values shown again")
        time.sleep(1)
        s.shot("applet_reopened", win)
        self.close_by_its_menu("applet_menu_file_again")
        self.assert_station_runs_on()
        self.assertEqual(s.tool("open", "Applets").returncode, 0)
        self.applet_window()
        self.assertEqual(s.tool("close", "Applets").returncode, 0)
        self.assert_station_runs_on()


if __name__ == "__main__":
    unittest.main()
