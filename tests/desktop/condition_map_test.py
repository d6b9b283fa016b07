"""The condition map on the running demonstration station, as a user meets it: scripts/run-demo
--desktop --open IncidentChart on an X server of the test's own, a map set made from the map's
File menu, the outflow parameter "Outflow of the reactor hall" added to it through the parameter
wizard, and the day's cells read from the window's pixels and compared with what the station's
REST history holds for that day. Screenshots of every step (ULVO_SCREENSHOT_DIR, else
screenshots/ of the working directory). The run is stopped by its process id at the end."""
import time
import unittest

from desktopkit import Station, eventually, menus, missing, rest, window, windows, xdotool, xshot

MAP = r"Карта нештатных ситуаций"
WIZARD = r"Мастер параметров"
OUTFLOW = "Outflow of the reactor hall"
MISSING = missing("IncidentChart.so", "ParamFinder.so")

# The map's own colours (a new map's view settings).
PAST = (204, 230, 255)
GRID = (153, 204, 255)
# The stripe of a state code in a cell: the front colour of the station's state table (codes 1 to
# 7; code 8, which the table does not describe, in the table's error colour).
FRONT = {1: (0, 255, 0), 2: (0, 0, 255), 3: (255, 255, 255), 4: (255, 255, 0), 5: (255, 0, 0),
         6: (0, 255, 255), 7: (255, 0, 255), 8: (0, 0, 0)}
STRIPES = {bytes(rgb): rgb for rgb in FRONT.values()}
# Coordinates taken from the screenshots of the demonstration's windows (1000 x 700 and 900 x 520):
# the map's tool-bar button "Добавить параметр(ы) в карту", the wizard's "Параметры" tab, its
# folder "Building" (where the outflow parameter and the parameter it follows are filed) and the
# first row of its list.
ADD_PARAMETERS = (131, 37)
# The menu bar's "Файл" (the map's and the wizard's) and the map's "Вид".
FILE_MENU = (27, 10)
VIEW_MENU = (137, 10)
PARAMETERS_TAB = (52, 37)
BUILDING = (94, 99)
FIRST_ROW = (350, 91)


def pixel(picture, x, y):
    _, _, rows = picture
    return tuple(rows[y][3 * x:3 * x + 3])


def grid_lines(picture):
    """The x of the day grid's vertical lines and the y of its horizontal ones (grid-coloured
    columns and rows of the window's picture)."""
    width, height, rows = picture
    want = bytes(GRID)
    columns = [0] * width
    lines = []
    for y, row in enumerate(rows):
        n = 0
        for x in range(width):
            if row[3 * x:3 * x + 3] == want:
                columns[x] += 1
                n += 1
        lines.append(n)
    xs = [x for x, n in enumerate(columns) if n > max(columns) * 0.3]
    ys = [y for y, n in enumerate(lines) if n > max(lines) * 0.3]
    return xs, ys


def cells(picture):
    """{minute of the day: the stripes of its cell from top to bottom, as state colours} of the
    map's 1440 cells in the picture. A line of a cell counts for the stripe colour most of its
    pixels have; a stripe is two lines or more of one colour (the blends of a scaled drawing and a
    cell's edge are no state's colour)."""
    xs, ys = grid_lines(picture)
    step_x = sorted(b - a for a, b in zip(xs, xs[1:]))[len(xs) // 2]
    step_y = sorted(b - a for a, b in zip(ys, ys[1:]))[len(ys) // 2]
    x0, y0 = xs[0], ys[0]
    _, _, rows = picture
    found = {}
    for minute in range(1440):
        left, top = x0 + (minute % 60) * step_x, y0 + (minute // 60) * step_y
        lines = []
        for y in range(top + 2, top + step_y - 1):
            row = rows[y]
            counts = {}
            for x in range(left + 2, left + step_x - 1):
                c = row[3 * x:3 * x + 3]
                if c in STRIPES:
                    counts[c] = counts.get(c, 0) + 1
            best = max(counts.items(), key=lambda kv: kv[1], default=(None, 0))
            lines.append(STRIPES[best[0]] if best[1] * 2 > step_x - 3 else None)
        stripes = []
        for i, colour in enumerate(lines):
            if colour is None or (stripes and stripes[-1] == colour):
                continue
            if i + 1 < len(lines) and lines[i + 1] == colour:
                stripes.append(colour)
        found[minute] = stripes
    return found


def stripes_of(codes):
    """The stripes a cell of these state codes shows, top to bottom: the highest code on top."""
    return [FRONT[code] for code in sorted(codes, reverse=True)]


@unittest.skipIf(MISSING, f"this build has no {', '.join(MISSING)}")
class ConditionMapTest(unittest.TestCase):
    station = None

    @classmethod
    def setUpClass(cls):
        cls.station = Station("IncidentChart").started()

    @classmethod
    def tearDownClass(cls):
        if cls.station:
            cls.station.stop()

    def shot(self, name, win):
        xdotool(self.station.display, "windowraise", str(win))
        time.sleep(1)
        return self.station.shot(f"condition_map_{name}", win)

    def open_menu(self, win, place, what):
        """Opens a menu of `win`'s menu bar with a click on its entry, as a user does, and answers
        the pop-up's id; no item is chosen yet (the first Down key chooses the first). The keys of
        the Russian mnemonics are not used: xdotool types a key the keyboard map lacks by mapping it
        for that moment, which a window may read with the map of before (seen: Alt+Ф never opened
        the menu)."""
        self.station.raise_(win)
        return self.station.menu(win, *place, what)

    def add_through_the_wizard(self, chart):
        """The tool-bar's "Добавить параметр(ы) в карту" opens the running wizard for the map;
        the user picks the outflow parameter's folder and row and chooses "Добавить" in its File
        menu, which hands the row to the map and closes the wizard."""
        s = self.station
        for attempt in range(3):
            wizard = s.window(WIZARD, "the parameter wizard's window")
            xdotool(s.display, "windowraise", str(chart))
            s.click(chart, *ADD_PARAMETERS)
            # The wizard takes the map's request (outflow parameters, the chosen ones to the map).
            time.sleep(3 + 3 * attempt)
            xdotool(s.display, "windowraise", str(wizard))
            s.click(wizard, *PARAMETERS_TAB)
            time.sleep(1)
            s.click(wizard, *BUILDING)
            time.sleep(2)
            s.click(wizard, *FIRST_ROW)
            time.sleep(1)
            self.shot(f"wizard_{attempt}", wizard)
            menu = self.open_menu(wizard, FILE_MENU, "the wizard's menu Файл")
            s.shot(f"condition_map_wizard_menu_{attempt}", menu)
            s.press("Down", "Return")
            try:
                eventually(lambda: not window(s.display, WIZARD), "the wizard's close after Добавить", deadline=30)
                return
            except AssertionError:
                # Not taken (the request had not reached the wizard): a box may say so.
                for box, title in windows(s.display).items():
                    if title == "Ошибка":
                        s.shot(f"condition_map_wizard_refused_{attempt}", box)
                        xdotool(s.display, "key", "--window", str(box), "Return", check=False)
        self.fail("the wizard never handed the outflow parameter to the map")

    def test_a_map_made_from_its_menu_shows_the_days_states_the_station_holds(self):
        s = self.station
        chart = s.window(MAP, "the condition map's window")
        self.assertRegex(windows(s.display)[chart], r"\[Администратор\]")
        time.sleep(2)
        self.shot("opened", chart)

        # "Файл" > "Создать корневую карту…": the dialog asks for the map set's name.
        menu = self.open_menu(chart, FILE_MENU, "the map's menu Файл")
        s.shot("condition_map_file_menu", menu)
        s.press("Down", "Return")
        dialog = s.window(r"^Создание модели$", "the new map set's dialog")
        xdotool(s.display, "windowfocus", str(dialog))
        s.press("ctrl+a")
        xdotool(s.display, "type", "--delay", "40", "Реакторный зал")
        time.sleep(0.5)
        s.shot("condition_map_new_map_set", dialog)
        s.press("Return")
        s.gone(r"^Создание модели$")
        # The new map set is the one shown: the title names it with the viewed day.
        eventually(lambda: "Реакторный зал" in windows(s.display).get(chart, ""), "the new map in the title",
                   show=lambda: windows(s.display))
        self.shot("new_map", chart)

        # The parameter wizard, as the README opens it, serves the map's "add parameters".
        opened = s.tool("open", "ParamFinder")
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        self.add_through_the_wizard(chart)

        # "Вид" > "Масштаб" > "75 %": the whole day in the window.
        self.open_menu(chart, VIEW_MENU, "the map's menu Вид")
        s.press(*["Down"] * 7, "Right")
        time.sleep(0.5)
        s.press("Down", "Down", "Down")
        for popup in menus(s.display):
            s.shot(f"condition_map_zoom_menu_{popup}", popup)
        s.press("Return")

        # Ambient temperature's noise crosses its borders every few seconds: its state changes go
        # to the outflow parameter. Wait until the station's history holds two whole minutes of
        # them that ended a minute ago, then read the map.
        gid = next(p["gid"] for p in s.parameters() if p["name"] == OUTFLOW)
        midnight = time.mktime(time.localtime()[:3] + (0, 0, 0, 0, 0, -1))

        def history(until):
            """{minute: set of state codes} of the outflow parameter's events in the station's
            history (codes 1 to 8 each set a stripe; code 0 and codes above 8 none)."""
            events = rest(s.port(), f"/api/history/{gid}?from={int(midnight * 1000)}&to={int(until * 1000)}")
            codes = {}
            for ms, _, state in events:
                code = state & 0x1F
                if 1 <= code <= 8:
                    codes.setdefault(int((ms / 1000 - midnight) // 60), set()).add(code)
            return codes

        def settled():
            cutoff = int((time.time() - 60 - midnight) // 60)
            return len([m for m in history(time.time()) if m < cutoff]) >= 2

        eventually(settled, "two whole minutes of outflow events in the station's history", deadline=400)
        taken = time.time()
        picture = self.shot("day", chart)
        cutoff = int((taken - 60 - midnight) // 60)
        time.sleep(5)
        expected = history(time.time())
        shown = cells(picture)
        compared = [m for m in range(cutoff)]
        # Each cell shows a stripe in the colour of every state its minute's events had, in the
        # order of their codes, and nothing when the history holds no event for it.
        mismatched = [(f"{m // 60:02d}:{m % 60:02d}", sorted(expected.get(m, ())), shown[m])
                      for m in compared if shown[m] != stripes_of(expected.get(m, ()))]
        self.assertEqual(mismatched, [], "minutes whose cells differ from the history (minute, codes, stripes)")
        self.assertGreaterEqual(len([m for m in compared if expected.get(m)]), 2)
        # Before the station ran there was nothing: those cells are plain, in the elapsed day's colour.
        first = min(expected)
        if first > 0:
            self.assertFalse(shown[first - 1])
            xs, ys = grid_lines(picture)
            self.assertEqual(pixel(picture, xs[0] + 4, ys[0] + 6), PAST)

    def test_b_the_map_opened_again_shows_the_last_map_set_with_its_parameter(self):
        s = self.station
        closed = s.tool("close", "IncidentChart")
        self.assertEqual(closed.returncode, 0, closed.stdout + closed.stderr)
        s.gone(MAP, "the condition map's window closed")
        opened = s.tool("open", "IncidentChart")
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        # The map set the user made is the one shown again, with the outflow parameter's states.
        chart = s.window(MAP + r".*Реакторный зал", "the condition map opened on its last map set")

        def painted():
            picture = self.shot("opened_again", chart)
            return any(colours for colours in cells(picture).values())

        eventually(painted, "the last map set's cells painted again")


if __name__ == "__main__":
    unittest.main()
