"""The desktop tools on the running demonstration station, as a user meets them: scripts/run-demo
--desktop on an X server of the test's own, the tools' windows found with xdotool and driven with
its clicks and keys, screenshots of them saved for review (ULVO_SCREENSHOT_DIR, else
screenshots/ of the working directory). One demonstration run serves every case, in order; it is
stopped by its process id at the end."""
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "demo"))
from demo_test import ROOT, alive, eventually  # noqa: E402
import xshot  # noqa: E402

BUILD = pathlib.Path(os.environ.get("ULVO_BUILD_DIR", ROOT / "build"))
TOOLS = ["TreeStudio.so", "TrendScope.so", "IncidentChart.so", "ParamFinder.so", "StationService", "DemoStation"]
MISSING = [name for name in TOOLS if not (BUILD / "bin" / name).exists()]
SHOTS = pathlib.Path(os.environ.get("ULVO_SCREENSHOT_DIR", pathlib.Path.cwd() / "screenshots"))
EXPLORER = r"Проводник"


def xdotool(display, *args, check=True):
    done = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), capture_output=True,
                          text=True, timeout=60)
    if check and done.returncode != 0:
        raise AssertionError(f"xdotool {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout


def windows(display):
    """The visible windows with a title: {id: title}."""
    found = {}
    for line in xdotool(display, "search", "--onlyvisible", "--name", ".", check=False).split():
        title = xdotool(display, "getwindowname", line, check=False).strip()
        if title:
            found[int(line)] = title
    return found


def window(display, pattern):
    """The id of the first visible window whose title matches `pattern`, or None."""
    return next((w for w, title in sorted(windows(display).items()) if re.search(pattern, title)), None)


class Station:
    """scripts/run-demo --desktop on its own X server and working folder."""

    def __init__(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="ulvo-desktop-"))
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten",
                                      "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display, ULVO_DEMO_DIR=str(self.work / "demo"),
                        ULVO_DEMO_SKIP_BUILD="1", ULVO_DEMO_ANY_PORTS="1", ULVO_BUILD_DIR=str(BUILD),
                        # Widgets paint with the raster engine on the X server of the test.
                        QT_XCB_GL_INTEGRATION="none")
        self.log = open(self.work / "run-demo.log", "w+")
        self.process = subprocess.Popen([str(ROOT / "scripts" / "run-demo"), "--desktop", "--open", "TreeStudio"],
                                        env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)

    def said(self):
        self.log.flush()
        return (self.work / "run-demo.log").read_text(errors="replace")

    def port(self):
        return int((self.work / "demo" / "run" / "web.port").read_text())

    def station_pid(self):
        return int((self.work / "demo" / "run" / "station.pid").read_text())

    def parameters(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port()}/api/list/parameter?begin=0&count=100",
                                    timeout=30) as reply:
            return json.loads(reply.read())

    def tool(self, action, name):
        return subprocess.run([str(ROOT / "scripts" / "demo-tool"), action, name], env=self.env,
                              capture_output=True, text=True, timeout=120)

    def shot(self, name, win="root"):
        SHOTS.mkdir(parents=True, exist_ok=True)
        return xshot.save(self.display, str(SHOTS / f"desktop_{name}.png"), win)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=180)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=60)
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


@unittest.skipIf(MISSING, f"this build has no {', '.join(MISSING)}")
class DesktopTest(unittest.TestCase):
    station = None

    @classmethod
    def setUpClass(cls):
        cls.station = Station()
        s = cls.station
        try:
            eventually(lambda: "tool    " in s.said() or s.process.poll() is not None, "the station's start",
                       show=s.said)
            if s.process.poll() is not None:
                raise AssertionError("run-demo ended: " + s.said())
            cls.explorer = eventually(lambda: window(s.display, EXPLORER), "the explorer's window",
                                      show=lambda: windows(s.display))
        except BaseException:
            s.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.station:
            cls.station.stop()

    def click(self, win, x, y, repeat=1):
        xdotool(self.station.display, "mousemove", "--window", str(win), str(x), str(y), "click", "--repeat",
                str(repeat), "--delay", "150", "1")

    def keys(self, win, *keys):
        xdotool(self.station.display, "key", "--window", str(win), *keys)

    def type(self, win, text):
        xdotool(self.station.display, "type", "--window", str(win), "--delay", "40", text)

    def test_b_parameters_units_and_alarm_border_changed_in_the_explorer_are_in_the_rest_list_at_once(self):
        s = self.station
        self.assertIn("opening TreeStudio on the station", s.said())
        self.assertRegex(windows(s.display)[self.explorer], r"\[Администратор\]")
        s.shot("explorer_opened", self.explorer)
        # The tree's "Параметры" opens the table of parameters; the first row is the plant's first.
        self.click(self.explorer, 85, 188, repeat=2)
        eventually(lambda: "Параметры" in windows(s.display).get(self.explorer, ""), "the parameters' table",
                   show=lambda: windows(s.display))
        time.sleep(1)
        s.shot("explorer_parameters", self.explorer)
        self.click(self.explorer, 475, 142)
        self.keys(self.explorer, "alt+Return")
        dialog = eventually(lambda: window(s.display, r'^Property parameter "Reactor temperature"'),
                            "the parameter's dialog", show=lambda: windows(s.display))
        time.sleep(1)
        # "Signaling": the upper alarm border (HH); "Conversion": the units.
        self.click(dialog, 207, 26)
        time.sleep(0.5)
        self.click(dialog, 415, 101)
        self.keys(dialog, "ctrl+a")
        self.type(dialog, "870")
        s.shot("explorer_dialog_border", dialog)
        self.click(dialog, 115, 26)
        time.sleep(0.5)
        self.click(dialog, 398, 70)
        self.keys(dialog, "ctrl+a")
        self.type(dialog, "kelvin")
        time.sleep(0.5)
        s.shot("explorer_dialog_units", dialog)
        self.keys(dialog, "Return")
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
        self.click(self.explorer, 75, 228, repeat=2)
        eventually(lambda: "Станции" in windows(s.display).get(self.explorer, ""), "the stations' table",
                   show=lambda: windows(s.display))
        time.sleep(1)
        self.click(self.explorer, 475, 142)
        self.keys(self.explorer, "alt+Return")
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
        env_lines = (s.work / "demo" / "run" / "station.env").read_text().splitlines()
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
