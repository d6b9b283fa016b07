"""A desktop tool of the station's service closed by its window, as a user closes it: the
demonstration run on an X server of the test's own (scripts/run-demo --desktop, tests/desktop's
kit) with the parameter wizard opened, its window asked to close as a window manager's close button
asks (WM_DELETE_WINDOW), and the station's records read as the REST API lists them: the tool's
device ends, its record stays on ("enable work") and no longer reads "working"; the station and
the web server it hosts read "working" while they run; the tool opens again with
scripts/demo-tool."""
import ctypes
import ctypes.util
import json
import pathlib
import sys
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests" / "desktop"))
from desktopkit import StationTest, alive, eventually, missing, window, windows  # noqa: E402

WIZARD = r"Мастер параметров"
MISSING = missing("ParamFinder.so", "HttpGate.so")


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_to_close(display, win):
    """Sends the window the close request of a window manager's close button (WM_DELETE_WINDOW of
    WM_PROTOCOLS), as libX11 sends it."""
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise AssertionError(f"no X display {display}")
    try:
        e = _Event()
        e.xclient.type = 33  # ClientMessage
        e.xclient.window = win
        e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        e.xclient.format = 32
        e.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        if not x.XSendEvent(d, win, 0, 0, ctypes.byref(e)):
            raise AssertionError("the close request was not sent")
        x.XFlush(d)
    finally:
        x.XCloseDisplay(d)


@unittest.skipIf(MISSING, f"this build has no {', '.join(MISSING)}")
class ToolWindowTest(StationTest):
    TOOLS = ("ParamFinder",)
    WINDOW = WIZARD
    WHAT = "the parameter wizard's window"

    def devices(self):
        """The station's device records as the REST API lists them: component -> (enabled, working)."""
        return {r["nameDevice"]: (r["enableWork"], r["working"])
                for r in self.station.rest("/api/list/device?begin=0&count=100")}

    def stations(self):
        return {r["gid"]: (r["enableWork"], r["working"]) for r in self.station.rest("/api/list/station?begin=0&count=10")}

    def test_a_the_station_its_web_server_and_the_open_tool_read_working(self):
        eventually(lambda: self.stations().get("1") == (True, True), "the running station's record working",
                   show=self.stations)
        eventually(lambda: self.devices().get("HttpGate") == (True, True), "the web server's record working",
                   show=self.devices)
        eventually(lambda: self.devices().get("ParamFinder") == (True, True), "the open wizard's record working",
                   show=self.devices)
        # A tool that was not opened is not working, whether its record is on or off.
        self.assertFalse(self.devices()["TrendScope"][1], self.devices())

    def test_b_the_tools_window_closed_ends_the_tool_and_it_opens_again(self):
        s = self.station
        station = s.station_pid()
        ask_to_close(s.display, self.window)
        eventually(lambda: not window(s.display, WIZARD), "the wizard's window gone", show=lambda: windows(s.display))
        # The tool ended: its record stays on and no longer reads working; the station runs on.
        eventually(lambda: self.devices().get("ParamFinder") == (True, False), "the closed wizard not working",
                   show=self.devices)
        time.sleep(3)
        self.assertEqual(self.devices().get("ParamFinder"), (True, False), "the wizard stays closed")
        self.assertTrue(alive(station), s.said())
        self.assertEqual(self.devices().get("HttpGate"), (True, True))
        opened = s.tool("open", "ParamFinder")
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        self.__class__.window = s.window(WIZARD, "the wizard opened again")
        eventually(lambda: self.devices().get("ParamFinder") == (True, True), "the reopened wizard working",
                   show=self.devices)
        # Closed by its window once more, also the second time.
        ask_to_close(s.display, self.window)
        eventually(lambda: self.devices().get("ParamFinder") == (True, False), "the wizard closed again",
                   show=self.devices)


if __name__ == "__main__":
    unittest.main()
