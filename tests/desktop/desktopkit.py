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
from demo_test import DEADLINE, ROOT, alive, eventually  # noqa: E402,F401
import keymap  # noqa: E402
import xshot  # noqa: E402

BUILD = pathlib.Path(os.environ.get("ULVO_BUILD_DIR", ROOT / "build"))
BASE = ["StationService", "DemoStation"]


def missing(*tools):
    """The programs and tool libraries of this build that a test needs and does not find."""
    return [name for name in (*BASE, *tools) if not (BUILD / "bin" / name).exists()]


SHOTS = pathlib.Path(os.environ.get("ULVO_SCREENSHOT_DIR", pathlib.Path.cwd() / "screenshots"))
# Where a failed case leaves what explains it (see Station.keep).
FAILURES = pathlib.Path(os.environ.get("ULVO_DESKTOP_FAILURE_DIR", BUILD / "tests" / "desktop" / "failures"))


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


def window_list(display):
    """Every child window of the display's root, topmost first, as lines of their id, name, class,
    geometry and whether it is viewable (mapped) and override-redirect (menus, pop-ups)."""
    env = dict(os.environ, DISPLAY=display)
    try:
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True,
                              errors="replace", timeout=60).stdout
    except (OSError, subprocess.SubprocessError) as e:
        return [f"xwininfo could not list the windows: {e}"]
    lines = []
    for line in tree.splitlines():
        match = re.match(r"\s+(0x[0-9a-f]+) (.*)$", line)
        if not match:
            continue
        try:
            info = subprocess.run(["xwininfo", "-id", match.group(1)], env=env, capture_output=True, text=True,
                                  errors="replace", timeout=60).stdout
        except (OSError, subprocess.SubprocessError):
            info = ""
        state = re.search(r"Map State: (\S+)", info)
        redirect = re.search(r"Override Redirect State: (\S+)", info)
        lines.append(f"{match.group(1)} {match.group(2).strip()}  map={state.group(1) if state else '?'}"
                     f" override-redirect={redirect.group(1) if redirect else '?'}")
    return lines


def window(display, pattern):
    """The id of the first visible window whose title matches `pattern`, or None."""
    return next((w for w, title in sorted(windows(display).items()) if re.search(pattern, title)), None)


# The runs of this process not stopped yet: a failing case keeps their evidence (see below).
LIVE = []


class Station:
    """scripts/run-demo --desktop on its own X server and working folder."""

    def __init__(self, *tools, opengl=False, reader=False):
        """Runs the demonstration with `tools` opened at its start (names of their device records);
        `opengl` for a tool whose windows draw with OpenGL (Mesa's GLX on the test's X server);
        `reader` loads the screen reader into the station's service (see `screen`)."""
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="ulvo-desktop-"))
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten",
                                      "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        # The Russian texts the cases type arrive whole however late a tool reads its keys.
        keymap.map_russian_letters(self.display)
        self.env = dict(os.environ, DISPLAY=self.display, ULVO_DEMO_DIR=str(self.work / "demo"),
                        ULVO_DEMO_SKIP_BUILD="1", ULVO_DEMO_ANY_PORTS="1", ULVO_BUILD_DIR=str(BUILD),
                        # Widgets paint with the raster engine on the X server of the test.
                        QT_XCB_GL_INTEGRATION="none")
        if opengl:
            # A window with an OpenGL widget is composed with OpenGL as a whole: without it, nothing
            # of that window reaches the screen.
            self.env["QT_XCB_GL_INTEGRATION"] = "xcb_glx"
        if reader:
            self.env.update(QT_PLUGIN_PATH=str(BUILD / "tests" / "plugins"), QT_QPA_GENERIC_PLUGINS="ulvoscreenreader",
                            ULVO_SCREEN_READER_FILE=str(self.work / "screen.json"))
        LIVE.append(self)
        self.log = open(self.work / "run-demo.log", "w+")
        self.process = subprocess.Popen([str(ROOT / "scripts" / "run-demo"), "--desktop",
                                         *[arg for tool in tools for arg in ("--open", tool)]],
                                        env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)

    def said(self):
        self.log.flush()
        return (self.work / "run-demo.log").read_text(errors="replace")

    @property
    def state(self):
        """The folder beside the working folder with the machine's stores, run/ and log/."""
        return self.work / "demo.state"

    @property
    def trace_logs(self):
        """The folder of the station's trace logs."""
        return self.state / "machine" / "ULVO_LOG_DIR" / "logs"

    def port(self):
        return int((self.state / "run" / "web.port").read_text())

    def station_pid(self):
        return int((self.state / "run" / "station.pid").read_text())

    def parameters(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port()}/api/list/parameter?begin=0&count=100",
                                    timeout=30) as reply:
            return json.loads(reply.read())

    def rest(self, path):
        """The JSON answer of the station's web server to GET `path` (e.g. "/api/history/1.0?from=..")."""
        return rest(self.port(), path)

    def tool(self, action, name):
        return subprocess.run([str(ROOT / "scripts" / "demo-tool"), action, name], env=self.env,
                              capture_output=True, text=True, timeout=120)

    def screen(self):
        """What the visible windows show in their tables and lists, as the screen reader last wrote
        it (tests/desktop/screenreader): [{"window", "views": [{"name", "columns", "rows"}]}]."""
        try:
            return json.loads((self.work / "screen.json").read_text())
        except (OSError, ValueError):
            return []

    def view(self, window_pattern, name):
        """The rows and columns that the view of that object name shows in the first visible window
        whose title matches, or None."""
        for w in self.screen():
            if re.search(window_pattern, w["window"]):
                for v in w["views"]:
                    if v["name"] == name:
                        return v
        return None

    def shown_popup(self):
        """The id of a shown pop-up (a menu), or None: pop-ups bear the program's name as their
        title, so window() does not tell them from the program's hidden windows."""
        env = dict(os.environ, DISPLAY=self.display)
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True,
                              timeout=60).stdout
        for match in re.finditer(r"^\s+(0x[0-9a-f]+) \"StationService\": \(\"StationService\"", tree, re.M):
            info = subprocess.run(["xwininfo", "-id", match.group(1)], env=env, capture_output=True, text=True,
                                  timeout=60).stdout
            if "IsViewable" in info and "Override Redirect State: yes" in info:
                return int(match.group(1), 16)
        return None

    def shot(self, name, win="root"):
        SHOTS.mkdir(parents=True, exist_ok=True)
        return xshot.save(self.display, str(SHOTS / f"desktop_{name}.png"), win)

    def keep(self, case, why=""):
        """Copies what explains a failure of `case` out of the run's working folder, which stop()
        removes: the station's trace logs and its programs' logs, what run-demo said, the windows
        there are (names, classes, geometry, map state), what the screen reader last read and a
        screenshot of the whole display, into a folder of its own under FAILURES; answers that
        folder. It never raises: a failure's own message matters more than its evidence."""
        folder = FAILURES / f"{re.sub(r'[^A-Za-z0-9_.-]+', '_', case)}-{time.strftime('%Y%m%d-%H%M%S')}-{os.getpid()}"
        notes = []
        try:
            folder.mkdir(parents=True, exist_ok=True)
        except OSError as e:
            return f"(no folder for the evidence: {e})"

        def step(what, action):
            try:
                action()
            except Exception as e:  # noqa: BLE001 - each piece is kept on its own
                notes.append(f"{what}: {e}")

        step("the run-demo log", lambda: (folder / "run-demo.log").write_text(self.said()))
        step("the station's trace logs", lambda: shutil.copytree(self.trace_logs, folder / "trace-logs",
                                                              dirs_exist_ok=True))
        step("the run's program logs", lambda: shutil.copytree(self.state / "log", folder / "logs",
                                                            dirs_exist_ok=True))
        step("the windows", lambda: (folder / "windows.txt").write_text(
            f"display {self.display}\nvisible titled windows: {windows(self.display)}\n\n"
            + "\n".join(window_list(self.display)) + "\n"))
        if (self.work / "screen.json").exists():
            step("the screen reader's file", lambda: shutil.copy(self.work / "screen.json", folder / "screen.json"))
        step("the screenshot", lambda: xshot.save(self.display, str(folder / "screen.png")))
        alive_now = self.process.poll() is None
        notes.append(f"run-demo {'still ran' if alive_now else f'had ended ({self.process.returncode})'}")
        step("the notes", lambda: (folder / "notes.txt").write_text(f"{case}\n{why}\n\n" + "\n".join(notes) + "\n"))
        print(f"desktopkit: the evidence of the failure of {case} is kept in {folder}", file=sys.stderr, flush=True)
        return str(folder)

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
        if self in LIVE:
            LIVE.remove(self)


    def started(self):
        """Waits for the station's start; on a failure keeps what explains it (keep()), stops what
        it started and raises."""
        try:
            eventually(lambda: "tool    " in self.said() or self.process.poll() is not None, "the station's start",
                       show=self.said)
            if self.process.poll() is not None:
                raise AssertionError("run-demo ended: " + self.said())
        except Exception as e:
            kept = self.keep("start", str(e))
            self.stop()
            raise AssertionError(f"{e}\n(the station's logs and the windows seen are kept in {kept})") from e
        except BaseException:
            self.stop()
            raise
        return self

    def window(self, pattern, what=None, deadline=DEADLINE):
        """Waits for the visible window whose title matches `pattern` and gives its id; a failure
        shows the windows there are and the end of what run-demo said."""
        return eventually(lambda: window(self.display, pattern), what or f"a window {pattern!r}", deadline=deadline,
                          show=lambda: f"{windows(self.display)}; run-demo said: ...{self.said()[-1500:]}")

    def gone(self, pattern, what=None):
        """Waits until no visible window's title matches `pattern`."""
        eventually(lambda: not window(self.display, pattern), what or f"no window {pattern!r}",
                   show=lambda: windows(self.display))

    def click(self, win, x, y, repeat=1, button=1):
        xdotool(self.display, "mousemove", "--window", str(win), str(x), str(y), "click", "--repeat",
                str(repeat), "--delay", "150", str(button))

    def move(self, win, x, y):
        """Moves a window, as a user drags it (there is no window manager to place it)."""
        xdotool(self.display, "windowmove", str(win), str(x), str(y))

    def raise_(self, win):
        """Brings a window over the others, as a user's click on its frame would."""
        xdotool(self.display, "windowraise", str(win))

    def keys(self, win, *keys):
        xdotool(self.display, "key", "--window", str(win), *keys)

    def visible(self):
        """The ids of every visible window, with a title or without (menus, pop-ups)."""
        return set(xdotool(self.display, "search", "--onlyvisible", "--class", "", check=False).split())

    def menu(self, win, x, y, what="the menu"):
        """Clicks (x, y) of `win` (a menu bar's entry) and gives the id of the pop-up that opened
        there; clicks again while none did (a click may reach a window that is not ready yet)."""
        before = self.visible()
        for _ in range(5):
            self.click(win, x, y)
            try:
                return int(eventually(lambda: next(iter(self.visible() - before), None), what, deadline=20))
            except AssertionError:
                continue
        raise AssertionError(f"never opened: {what}")

    def type(self, win, text):
        xdotool(self.display, "type", "--window", str(win), "--delay", "40", text)

    def menu_key(self, win, key):
        """Opens a menu of `win`'s menu bar by its mnemonic (`key` an X key name: the Russian
        texts' letters are Cyrillic_ef for "&Файл", Cyrillic_ve for "&Вид") and answers the
        pop-up's id. The window gets the keyboard first, as a user's click gives it."""
        before = set(menus(self.display))
        xdotool(self.display, "windowraise", str(win))
        xdotool(self.display, "windowfocus", str(win))
        xdotool(self.display, "key", "alt+" + key)
        return eventually(lambda: next(iter(set(menus(self.display)) - before), None), f"the menu of {key}",
                          show=lambda: windows(self.display))

    def press(self, *keys):
        """Presses keys where the keyboard's focus is (an open menu holds it), as a user does."""
        xdotool(self.display, "key", "--delay", "100", *keys)

    def popup(self, what="a pop-up menu"):
        """Waits for a visible window without a title (an open menu) and gives the topmost."""
        return eventually(lambda: next(iter(popups(self.display)), None), what, show=lambda: windows(self.display))

    def clipboard(self):
        return clipboard(self.display)


def popups(display):
    """The visible windows without a title of their own (menus, completion lists), topmost first."""
    titled = windows(display)
    found = xdotool(display, "search", "--onlyvisible", "--classname", ".", check=False).split()
    return [int(w) for w in found if int(w) not in titled]


def menus(display):
    """The ids of the pop-up windows (menus, tool tips) shown now: viewable override-redirect
    windows at the top of the display."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True, timeout=60).stdout
    found = []
    for line in tree.splitlines():
        match = re.match(r"\s+(0x[0-9a-f]+) ", line)
        if not match:
            continue
        info = subprocess.run(["xwininfo", "-id", match.group(1)], env=dict(os.environ, DISPLAY=display),
                              capture_output=True, text=True, timeout=60).stdout
        if "IsViewable" in info and "Override Redirect State: yes" in info:
            size = re.search(r"Width: (\d+)\s+Height: (\d+)", info, re.S)
            if size and int(size.group(1)) > 8 and int(size.group(2)) > 8:
                found.append(int(match.group(1), 16))
    return found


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


def rest(port, path):
    """The JSON answer of the station's REST API to a GET of `path` (e.g. "/api/history/1.27?...")."""
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=30) as reply:
        return json.loads(reply.read())


def stacking(display):
    """The ids of the root's mapped children, topmost first (no window manager: the windows
    themselves)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True, errors="replace", timeout=60).stdout
    return [int(line.split()[0], 16) for line in out.splitlines() if line.strip().startswith("0x")]


def clipboard(display):
    """The text of the X server's clipboard, "" when nothing holds one."""
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, timeout=30)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""


class StationCase(unittest.TestCase):
    """Cases that share one demonstration run, in order: `tools` opened with `options` (Station's
    keywords) before the first case, `opened(station)` then run (its failure stops the run), the
    run stopped by its process id after the last."""
    tools = ()
    options = {}
    station = None

    @classmethod
    def opened(cls, station):
        pass

    @classmethod
    def setUpClass(cls):
        cls.station = Station(*cls.tools, **cls.options).started()
        try:
            cls.opened(cls.station)
        except Exception as e:
            kept = cls.station.keep(f"{cls.__module__}.{cls.__name__}.setUpClass", str(e))
            cls.station.stop()
            raise AssertionError(f"{e}\n(the station's logs and the windows seen are kept in {kept})") from e
        except BaseException:
            cls.station.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.station:
            cls.station.stop()


class StationTest(StationCase):
    """StationCase with TOOLS opened and the window whose title matches WINDOW found as `window`
    (what: WHAT) before the first case."""
    TOOLS = ()
    WINDOW = None
    WHAT = None
    window = None

    @classmethod
    def setUpClass(cls):
        cls.tools = cls.TOOLS
        super().setUpClass()

    @classmethod
    def opened(cls, station):
        if cls.WINDOW:
            cls.window = station.window(cls.WINDOW, cls.WHAT)


class ToolCase(StationCase):
    """The cases of a class over one demonstration run with `TOOL` opened at its start, in order:
    `station` is the run and `first` the id of the tool's window (title matching `WINDOW`)."""
    TOOL = None
    WINDOW = None
    first = None

    @classmethod
    def setUpClass(cls):
        cls.tools = (cls.TOOL,)
        super().setUpClass()

    @classmethod
    def opened(cls, station):
        cls.first = station.window(cls.WINDOW, f"the window of {cls.TOOL}")


def _keeping_failures(run):
    """unittest.TestCase.run, which on a failure or error of any desktop case keeps, at that
    moment (before the case's own clean-up stops its run), the evidence of every run still going
    (Station.keep) and names the folders in the failure's text."""
    def wrapped(self, result=None):
        if result is None:
            return run(self, result)
        originals = {}

        def keeping(name):
            original = getattr(result, name)
            originals[name] = original

            def add(test, err):
                original(test, err)
                found = result.failures if name == "addFailure" else result.errors
                kept = [station.keep(test.id(), str(err[1])) for station in list(LIVE)]
                if kept and found and found[-1][0] is test:
                    found[-1] = (test, found[-1][1] + "".join(
                        f"\n(the station's logs and the windows seen are kept in {k})" for k in kept))
            setattr(result, name, add)

        for name in ("addFailure", "addError"):
            keeping(name)
        try:
            return run(self, result)
        finally:
            for name in originals:
                delattr(result, name)
    return wrapped


# Every case of the desktop tests (this kit is what they share) keeps its evidence so.
unittest.TestCase.run = _keeping_failures(unittest.TestCase.run)
