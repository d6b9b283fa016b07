"""What the desktop tools' tests share: scripts/run-demo --desktop on an X server of the test's own
and working folder of its own, the tools' windows found with xdotool and driven with its clicks and
keys, screenshots of them saved for review (ULVO_SCREENSHOT_DIR, else screenshots/ of the working
directory)."""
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
from demo_test import ROOT, alive, eventually  # noqa: E402,F401
import xshot  # noqa: E402

BUILD = pathlib.Path(os.environ.get("ULVO_BUILD_DIR", ROOT / "build"))
BASE = ["StationService", "DemoStation"]


def missing(*tools):
    """The programs and tool libraries of this build that a test needs and does not find."""
    return [name for name in (*BASE, *tools) if not (BUILD / "bin" / name).exists()]


SHOTS = pathlib.Path(os.environ.get("ULVO_SCREENSHOT_DIR", pathlib.Path.cwd() / "screenshots"))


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

    def __init__(self, *tools):
        """Runs the demonstration with `tools` opened at its start (names of their device records)."""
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
        self.process = subprocess.Popen([str(ROOT / "scripts" / "run-demo"), "--desktop",
                                         *[arg for tool in tools for arg in ("--open", tool)]],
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


    def started(self):
        """Waits for the station's start; on a failure stops what it started and raises."""
        try:
            eventually(lambda: "tool    " in self.said() or self.process.poll() is not None, "the station's start",
                       show=self.said)
            if self.process.poll() is not None:
                raise AssertionError("run-demo ended: " + self.said())
        except BaseException:
            self.stop()
            raise
        return self

    def window(self, pattern, what=None):
        """Waits for the visible window whose title matches `pattern` and gives its id."""
        return eventually(lambda: window(self.display, pattern), what or f"a window {pattern!r}",
                          show=lambda: windows(self.display))

    def gone(self, pattern, what=None):
        """Waits until no visible window's title matches `pattern`."""
        eventually(lambda: not window(self.display, pattern), what or f"no window {pattern!r}",
                   show=lambda: windows(self.display))

    def click(self, win, x, y, repeat=1):
        xdotool(self.display, "mousemove", "--window", str(win), str(x), str(y), "click", "--repeat",
                str(repeat), "--delay", "150", "1")

    def keys(self, win, *keys):
        xdotool(self.display, "key", "--window", str(win), *keys)

    def type(self, win, text):
        xdotool(self.display, "type", "--window", str(win), "--delay", "40", text)


def mapped(display):
    """The ids of the top-level windows shown now, titled or not (menus and pop-ups among them)."""
    found = []
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-children"], capture_output=True, text=True,
                          timeout=60).stdout
    for match in re.finditer(r"^\s+(0x[0-9a-f]+)", tree, re.M):
        info = subprocess.run(["xwininfo", "-display", display, "-id", match.group(1)], capture_output=True,
                              text=True, timeout=60).stdout
        if "IsViewable" in info:
            found.append(int(match.group(1), 16))
    return found


def press(display, win, *keys):
    """Sends `keys` to `win` when they may close it: xdotool stops at the error of a window gone
    before a key's release, which would leave the key held on the X server and its repeats reach
    every window after; the keys are released whatever happened."""
    xdotool(display, "key", "--window", str(win), *keys, check=False)
    for key in keys:
        xdotool(display, "keyup", key.split("+")[-1], check=False)


class StationCase(unittest.TestCase):
    """The cases of a class over one demonstration run with `TOOL` opened at its start, in order:
    `station` is the run and `first` the id of the tool's window (title matching `WINDOW`). The
    run is stopped after the last case, also when the start itself failed."""
    TOOL = None
    WINDOW = None
    station = None

    @classmethod
    def setUpClass(cls):
        cls.station = Station(cls.TOOL).started()
        cls.addClassCleanup(cls.station.stop)
        cls.first = cls.station.window(cls.WINDOW, f"the window of {cls.TOOL}")
