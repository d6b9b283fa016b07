"""The applet host on the running demonstration station, as a user meets it: scripts/run-demo
--desktop --open Applets on an X server of the test's own opens the tool "Апплет демонстрации"
(/app=demo), which asks the station's "Applet" service to show the demonstration's applet
(applets/demo of the working folder) and ends. The applet shows the plant's values, which it reads
over the host's own live channel, each row painted in the colours of its parameter's state: the
rows are read from the window's pixels and compared with the states the station's REST API gives
for the same parameters at the same time. Its window is closed from its own menu, the tool is
closed and opened again with scripts/demo-tool, and the station runs on throughout. One
demonstration run serves the cases, in order; it is stopped by its process id at the end."""
import time
import unittest

from desktopkit import DEADLINE, Station, alive, eventually, missing

APPLET = r"\. Демонстрация$"
SHOWN = ["Reactor temperature", "Feed pressure", "Tank 1 level"]
# The station's state table: code -> (back colour, front colour). A row of the applet is filled
# with its state's front colour and has a strip of the back colour at its left.
STATES = {0: ((128, 128, 128), (192, 192, 192)), 1: ((0, 128, 0), (0, 255, 0)), 2: ((0, 0, 128), (0, 0, 255)),
          3: ((192, 192, 192), (255, 255, 255)), 4: ((128, 128, 0), (255, 255, 0)), 5: ((128, 0, 0), (255, 0, 0)),
          6: ((0, 128, 128), (0, 255, 255)), 7: ((128, 0, 128), (255, 0, 255))}
INVALID = ((128, 128, 128), (0, 0, 0))
# The states the demonstration's plant drives these rows through within a few minutes (the reactor's
# temperature crosses both of its warning and alarm borders every minute): each must be seen drawn.
MUST_SEE = {1, 4, 5}
MISSING = missing("Applets.so")


def colours(state):
    return STATES.get(state & 31, INVALID)


def bands(picture):
    """The rows of the applet's table in a picture of its window, top to bottom: [(top, bottom,
    fill, strip)], where fill is the state front colour that fills most of each line of the row and
    strip whether the row's middle line also shows a back colour of the table (its left strip).
    The blocked state's white fill is the page's own background and is not told from it."""
    width, height, rows = picture
    fills = {front for _, front in list(STATES.values()) + [INVALID] if front != (255, 255, 255)}
    wanted = {bytes(c): c for c in fills}
    labels = []
    for row in rows:
        counts = {}
        for x in range(width):
            c = row[3 * x:3 * x + 3]
            if c in wanted:
                counts[c] = counts.get(c, 0) + 1
        best = max(counts.items(), key=lambda kv: kv[1], default=(None, 0))
        labels.append(wanted[best[0]] if best[1] >= 150 else None)
    found, y = [], 0
    while y < height:
        if labels[y] is None:
            y += 1
            continue
        top = y
        while y < height and labels[y] == labels[top]:
            y += 1
        if y - top >= 12:
            middle = rows[(top + y) // 2]
            backs = {bytes(back) for back, _ in list(STATES.values()) + [INVALID]}
            strip = sum(1 for x in range(width) if middle[3 * x:3 * x + 3] in backs) >= 4
            found.append((top, y, labels[top], strip))
    return found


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

    def states(self):
        """{name: state code} of the shown parameters' last values from the REST API."""
        if not hasattr(self, "gids"):
            type(self).gids = {p["name"]: p["gid"] for p in self.station.parameters() if p["name"] in SHOWN}
        return {name: self.station.rest(f"/api/event/{gid}")["state"] & 31 for name, gid in self.gids.items()}

    def drawn(self, win, shot):
        """One look at the applet: the station's states, a picture of the window while they held,
        and the rows in it. None when a state changed meanwhile (the picture may show either);
        else (states, rows, picture)."""
        before = self.states()
        # The applet hears of a change over its live channel a moment after the station has it.
        time.sleep(2)
        settled = self.states()
        picture = self.station.shot(shot, win)
        after = self.states()
        if not before == settled == after:
            return None
        return after, bands(picture), picture

    def assert_rows_show_the_states(self, win, shot, must_see=()):
        """Looks at the applet until its rows have been seen in the states the station gives them
        (every state of `must_see` among them, at least one look), each look while the states
        held. A look whose rows show other colours is taken again while the states hold on (a
        busy machine may draw a change late); the same again fails."""
        # First the applet's page is loaded and has its first values (rows of a known state).
        unknown = colours(0)[1]
        eventually(lambda: (lambda rows: len(rows) == len(SHOWN) and all(r[2] != unknown for r in rows))(
            bands(self.station.shot(shot, win))), "the applet's rows with their first values")
        seen, looks, differed = set(), 0, None

        def differences(states, rows):
            if len(rows) != len(SHOWN):
                return [f"{len(rows)} rows in the window: {rows}"]
            said = []
            for name, (top, bottom, shown, strip) in zip(SHOWN, rows):
                fill = colours(states[name])[1]
                if shown != fill:
                    said.append(f"{name} (state {states[name]}, {fill}) drawn in {shown} at y {top}..{bottom}")
                elif not strip:
                    said.append(f"{name}: no strip of its state's darker colour")
            return said

        def enough():
            nonlocal looks, differed
            look = self.drawn(win, shot)
            if look is None:
                differed = None
                return False
            states, rows, _ = look
            said = differences(states, rows)
            if said:
                if differed == states:
                    self.fail(f"the applet's rows, twice while the station's states were {states}: {said}")
                differed = states
                return False
            differed = None
            looks += 1
            seen.update(states.values())
            return set(must_see) <= seen

        eventually(enough, f"the applet's rows seen in the states {sorted(must_see)}", deadline=3 * DEADLINE,
                   show=lambda: f"{looks} looks, states {sorted(seen)}")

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

    def test_a_the_applet_shows_the_stations_values_in_the_colours_of_their_states(self):
        s = self.station
        self.assertIn("opening Applets on the station", s.said())
        win = self.applet_window()
        # Seen in several states, the rows also change as the plant's values do.
        self.assert_rows_show_the_states(win, "applet_values", MUST_SEE)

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
        opened = s.tool("open", "Applets")
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        self.assertEqual(opened.stdout.strip(), "StationService: opening Applets on the station")
        win = self.applet_window()
        self.assert_rows_show_the_states(win, "applet_reopened")
        self.close_by_its_menu("applet_menu_file_again")
        self.assert_station_runs_on()
        self.assertEqual(s.tool("open", "Applets").returncode, 0)
        self.applet_window()
        self.assertEqual(s.tool("close", "Applets").returncode, 0)
        self.assert_station_runs_on()


if __name__ == "__main__":
    unittest.main()
