"""The desktop tools on the running demonstration station, as a user meets them: scripts/run-demo
--desktop on an X server of the test's own, the tools' windows found with xdotool and driven with
its clicks and keys, screenshots of them saved for review (ULVO_SCREENSHOT_DIR, else
screenshots/ of the working directory). One demonstration run serves every case, in order; it is
stopped by its process id at the end."""
import os
import re
import subprocess
import time
import unittest

from desktopkit import BUILD, StationTest, alive, eventually, missing, window, windows, xdotool, xshot

EXPLORER = r"Проводник"
MISSING = missing("TreeStudio.so", "TrendScope.so", "IncidentChart.so", "ParamFinder.so")


@unittest.skipIf(MISSING, f"this build has no {', '.join(MISSING)}")
class DesktopTest(StationTest):
    TOOLS = ("TreeStudio",)
    WINDOW = EXPLORER
    WHAT = "the explorer's window"
    options = {"reader": True}

    @property
    def explorer(self):
        return self.window

    def table_shows(self, text):
        """Waits until a table of the explorer's window shows a cell with the text (a row is clicked
        only once it stands there: a loaded machine fills a table late)."""
        def shown():
            return any(text in cell for w in self.station.screen() if re.search(EXPLORER, w["window"])
                       for v in w["views"] for row in v["rows"] for cell in row)
        eventually(shown, f"a row of {text!r} in the explorer's table", show=self.station.screen)

    def test_b_parameters_units_and_alarm_border_changed_in_the_explorer_are_in_the_rest_list_at_once(self):
        s = self.station
        self.assertIn("opening TreeStudio on the station", s.said())
        self.assertRegex(windows(s.display)[self.explorer], r"\[Администратор\]")
        s.shot("explorer_opened", self.explorer)
        # The tree's "Параметры" opens the table of parameters; the first row is the plant's first.
        self.station.click(self.explorer, 85, 188, repeat=2)
        eventually(lambda: "Параметры" in windows(s.display).get(self.explorer, ""), "the parameters' table",
                   show=lambda: windows(s.display))
        self.table_shows("Reactor temperature")
        time.sleep(1)
        s.shot("explorer_parameters", self.explorer)
        self.station.click(self.explorer, 475, 142)
        self.station.keys(self.explorer, "alt+Return")
        dialog = eventually(lambda: window(s.display, r'^Property parameter "Reactor temperature"'),
                            "the parameter's dialog", show=lambda: windows(s.display))
        time.sleep(1)
        # "Signaling": the upper alarm border (HH); "Conversion": the units.
        self.station.click(dialog, 207, 26)
        time.sleep(0.5)
        self.station.click(dialog, 415, 101)
        self.station.keys(dialog, "ctrl+a")
        self.station.type(dialog, "870")
        s.shot("explorer_dialog_border", dialog)
        self.station.click(dialog, 115, 26)
        time.sleep(0.5)
        self.station.click(dialog, 398, 70)
        self.station.keys(dialog, "ctrl+a")
        self.station.type(dialog, "kelvin")
        time.sleep(0.5)
        s.shot("explorer_dialog_units", dialog)
        self.station.keys(dialog, "Return")
        eventually(lambda: not window(s.display, r"^Property parameter"), "the dialog's close",
                   show=lambda: windows(s.display))

        def changed():
            p = next(p for p in s.parameters() if p["name"] == "Reactor temperature")
            return p if p["units"] == "kelvin" and p["property"]["borders"]["HH"]["value"] == 870 else None

        p = eventually(changed, "the change in the REST list",
                       show=lambda: [p for p in s.parameters() if p["name"] == "Reactor temperature"])
        self.assertTrue(p["property"]["borders"]["HH"]["actived"])
        s.shot("explorer_saved", self.explorer)

    def test_a_the_stations_own_dialog_accepts_its_record(self):
        s = self.station
        # The tree's "Станции": the table of stations, whose first row is station 1.
        self.station.click(self.explorer, 75, 228, repeat=2)
        eventually(lambda: "Станции" in windows(s.display).get(self.explorer, ""), "the stations' table",
                   show=lambda: windows(s.display))
        self.table_shows("Демонстрационная станция")
        time.sleep(1)
        self.station.click(self.explorer, 475, 142)
        self.station.keys(self.explorer, "alt+Return")
        dialog = eventually(lambda: window(s.display, r"^Property station"), "the station's dialog",
                            show=lambda: (s.shot("explorer_no_station_dialog", self.explorer), windows(s.display))[1])
        self.assertIn("Демонстрационная станция", windows(s.display)[dialog])
        time.sleep(1)
        picture = s.shot("explorer_station_dialog", dialog)
        # "Please enter correct data!" stands on a banner of this colour, and OK is then disabled.
        self.assertEqual(xshot.count(picture, (255, 200, 200)), 0, "the dialog refuses the station's record")
        # (The dialog may have closed meanwhile: the key then finds no window.)
        xdotool(s.display, "key", "--window", str(dialog), "Escape", check=False)
        eventually(lambda: not window(s.display, r"^Property station"), "the dialog's close",
                   show=lambda: windows(s.display))

    def test_c_a_tool_opened_and_closed_while_the_station_runs(self):
        s = self.station
        station = s.station_pid()
        opened = s.tool("open", "ParamFinder")
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        self.assertEqual(opened.stdout.strip(), "StationService: opening ParamFinder on the station")
        wizard = eventually(lambda: window(s.display, "Мастер параметров"), "the parameter wizard's window",
                            show=lambda: windows(s.display))
        time.sleep(1)
        s.shot("parameter_wizard", wizard)
        closed = s.tool("close", "ParamFinder")
        self.assertEqual(closed.returncode, 0, closed.stdout + closed.stderr)
        eventually(lambda: not window(s.display, "Мастер параметров"), "the wizard's window gone",
                   show=lambda: windows(s.display))
        # Its window closed by the user: the tool ends, the station goes on, and it opens again.
        reopened = s.tool("open", "ParamFinder")
        self.assertEqual(reopened.returncode, 0, reopened.stdout + reopened.stderr)
        wizard = eventually(lambda: window(s.display, "Мастер параметров"), "the wizard opened again",
                            show=lambda: windows(s.display))
        xdotool(s.display, "windowclose", str(wizard))
        eventually(lambda: not window(s.display, "Мастер параметров"), "the wizard closed by its window",
                   show=lambda: windows(s.display))
        time.sleep(3)
        self.assertTrue(alive(station), s.said())
        self.assertEqual(s.parameters()[0]["gid"], "1.0")
        again = s.tool("open", "ParamFinder")
        self.assertEqual(again.returncode, 0, again.stdout)
        eventually(lambda: window(s.display, "Мастер параметров"), "the wizard opened after its window closed",
                   show=lambda: windows(s.display))
        self.assertEqual(s.tool("close", "ParamFinder").returncode, 0)
        unknown = s.tool("open", "NoSuchTool")
        self.assertNotEqual(unknown.returncode, 0)
        self.assertRegex(unknown.stdout, r"^StationService: the station has no tool NoSuchTool \(its tools: .*TreeStudio")

    def test_d_a_debug_run_on_the_held_project_names_its_station_and_the_command_to_use(self):
        s = self.station
        station = s.station_pid()
        env_lines = (s.state / "run" / "station.env").read_text().splitlines()
        env = dict(os.environ)
        env.update(line.split("=", 1) for line in env_lines)
        env.update(QT_QPA_PLATFORM="", DISPLAY="")
        done = subprocess.run([str(BUILD / "bin" / "StationService"), "/debug=IncidentChart"], env=env,
                              cwd=s.work / "demo", stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 3, done.stdout + done.stderr)
        lines = [line for line in done.stderr.splitlines() if line.startswith("StationService: ")]
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertIn(f"is held by its running station, process {station} (service HttpGate)", lines[0])
        self.assertIn("scripts/run-demo --desktop --open IncidentChart", lines[0])
        self.assertTrue(alive(station))


if __name__ == "__main__":
    unittest.main()
