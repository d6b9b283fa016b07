"""The parameter wizard (ParamFinder) on the running demonstration, as a user meets it: opened with
scripts/run-demo --desktop --open ParamFinder on an X server of the test's own, at the level of the
demonstration's station, driven with clicks and keys (xdotool). Its rows are read as the user
takes them: copied with the context menu's "Копировать форматированный текст" and read from the X
clipboard. The last cases open the oscilloscope beside it: "Отправить в..." brings it forward, and a
parameter copied with "Копировать" and pasted with a set's "Вставить графики" is that set's graph,
seen in its value table (the screen reader) and in its graph view's pixels. One demonstration run
serves the cases, in order; screenshots of each step go to ULVO_SCREENSHOT_DIR."""
import re
import time
import unittest

from desktopkit import StationTest, eventually, missing, popups, stacking, windows

WIZARD = r"Мастер параметров"
OSCILLOSCOPE = r"Осциллограф"
MISSING = missing("ParamFinder.so", "TrendScope.so", "Clipboard.so")
ROW = re.compile(r"^GID:(\S+) Type:(\S+) Name:(.*) ShortName:(.*)$")

# Places in the wizard's window (900 x 520, as its first screenshot shows them): the find text, the
# first row of the list, the menu "Сервис"; in the replace dialog its button "Выполнить".
FIND_TEXT = (480, 34)
FIRST_ROW = (330, 91)
SERVICE_MENU = (126, 10)
RUN_BUTTON = (185, 144)
# On the oscilloscope's main window (as its screenshot with a set shows it): its menu "Файл", the
# set's tool bar's "Вставить графики", the set's graph view below its graphs' labels (left, top, right,
# bottom).
SCOPE_FILE_MENU = (20, 9)
SCOPE_PASTE = (316, 71)
SCOPE_GRAPH_VIEW = (20, 110, 995, 455)
# The parameter the case before renamed.
PARAMETER = "Reactor core temperature"


@unittest.skipIf(MISSING, f"this build has no {', '.join(MISSING)}")
class ParameterWizardTest(StationTest):
    TOOLS = ("ParamFinder",)
    WINDOW = WIZARD
    WHAT = "the parameter wizard's window"
    # The oscilloscope the last cases hand a parameter to draws its graphs with OpenGL; what its
    # value table shows is read by the screen reader.
    options = {"opengl": True, "reader": True}

    def shown_rows(self, step):
        """The rows the list shows: all selected and copied through the context menu, as
        {gid: name}."""
        s, w = self.station, self.window
        s.click(w, *FIRST_ROW)
        s.keys(w, "ctrl+a")
        time.sleep(0.5)
        s.click(w, *FIRST_ROW, button=3)
        menu = s.popup("the list's context menu")
        time.sleep(0.5)
        s.shot(f"parameter_wizard_{step}_menu", menu)
        # "Добавить" is grey without a caller: Down goes to "Отправить в...", "Копировать",
        # "Копировать как текст", "Копировать форматированный текст".
        s.press("Down", "Down", "Down", "Down", "Return")
        # The frame copies on its own thread.
        time.sleep(1)
        rows = {}
        for line in s.clipboard().splitlines():
            found = ROW.match(line)
            self.assertTrue(found, f"a row of the copied text: {line!r}")
            rows[found.group(1)] = found.group(3)
        return rows

    def search(self, text):
        s, w = self.station, self.window
        s.click(w, *FIND_TEXT)
        s.keys(w, "ctrl+a", "BackSpace")
        if text:
            s.type(w, text)
        # Escape closes the completion list; Enter in the find text searches.
        s.keys(w, "Escape", "Return")

    def test_a_the_stations_parameters_are_listed_and_a_search_narrows_them(self):
        s, w = self.station, self.window
        self.assertIn("opening ParamFinder on the station", s.said())
        station = {p["gid"]: p["name"] for p in s.parameters()}
        self.assertGreater(len(station), 20, station)
        listed = eventually(lambda: self.shown_rows("all") == station or None, "every parameter of the station listed",
                            show=lambda: self.shown_rows("all"))
        self.assertTrue(listed)
        s.shot("parameter_wizard_all", w)
        self.search("reactor")
        wanted = {gid: name for gid, name in station.items() if "reactor" in name.lower()}
        self.assertEqual(len(wanted), 2, wanted)
        eventually(lambda: self.shown_rows("search") == wanted or None, "the rows of the search",
                   show=lambda: self.shown_rows("search"))
        s.shot("parameter_wizard_search", w)

    def test_b_a_name_replaced_in_the_wizard_is_the_stations_at_once(self):
        s, w = self.station, self.window
        before = {p["gid"]: p["name"] for p in s.parameters()}
        gid = next(g for g, name in before.items() if name == "Reactor temperature")
        self.search("reactor temperature")
        eventually(lambda: self.shown_rows("one") == {gid: "Reactor temperature"} or None, "the one row",
                   show=lambda: self.shown_rows("one"))
        # "Сервис" > "Заменить…" (its first item), as the user opens it at the Администратор level.
        s.click(w, *SERVICE_MENU)
        menu = s.popup("the menu Сервис")
        time.sleep(0.5)
        s.shot("parameter_wizard_service_menu", menu)
        s.press("Down", "Return")
        dialog = s.window(r"^Заменить$", "the replace dialog")
        time.sleep(0.5)
        s.type(dialog, "Reactor")
        s.keys(dialog, "Tab")
        s.type(dialog, "Reactor core")
        s.shot("parameter_wizard_replace", dialog)
        s.click(dialog, *RUN_BUTTON)
        # The summary: one parameter written.
        summary = eventually(lambda: next((i for i, t in windows(s.display).items() if t == "Заменить" and i != dialog),
                                          None), "the replace's summary", show=lambda: windows(s.display))
        time.sleep(0.5)
        s.shot("parameter_wizard_replaced", summary)
        s.press("Return")
        s.gone(r"^Заменить$", "the summary closed")

        def renamed():
            now = {p["gid"]: p["name"] for p in s.parameters()}
            return now if now.get(gid) == "Reactor core temperature" else None

        now = eventually(renamed, "the new name in the REST list", show=lambda: s.parameters())
        self.assertEqual({g: n for g, n in now.items() if g != gid}, {g: n for g, n in before.items() if g != gid})
        # The list follows the station: the old name finds nothing, the new one its row.
        self.search("reactor core")
        eventually(lambda: self.shown_rows("renamed") == {gid: "Reactor core temperature"} or None,
                   "the renamed row", show=lambda: self.shown_rows("renamed"))
        s.shot("parameter_wizard_renamed", w)

    def scope_row(self):
        """The oscilloscope's value table's row of the parameter's graph, as {column title: text},
        or None (a graph whose history loads shows the share loaded after its name)."""
        view = self.station.view(OSCILLOSCOPE, "view")
        for row in view["rows"] if view else []:
            shown = dict(zip(view["columns"], row))
            if re.fullmatch(re.escape(PARAMETER) + r"( [0-9.]+%)?", shown.get("Name", "")):
                return shown
        return None

    def test_c_a_parameter_sent_to_the_oscilloscope_brings_it_forward(self):
        s, w = self.station, self.window
        opened = s.tool("open", "TrendScope")
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        scope = s.window(OSCILLOSCOPE, "the oscilloscope's window")
        # No window manager places the windows: the oscilloscope is put beside the wizard, which
        # is brought over it.
        time.sleep(2)
        s.move(scope, 600, 300)
        s.raise_(w)
        eventually(lambda: stacking(s.display).index(w) < stacking(s.display).index(scope) or None,
                   "the wizard over the oscilloscope")
        self.search("")
        s.click(w, *FIRST_ROW)
        time.sleep(0.5)
        s.click(w, *FIRST_ROW, button=3)
        menu = s.popup("the list's context menu")
        # "Отправить в..." lists the running devices that take parameters, by name: the
        # oscilloscope is the one running here.
        s.press("Down", "Right")
        devices = eventually(lambda: next((p for p in popups(s.display) if p != menu), None), "the send-to menu")
        time.sleep(0.5)
        s.shot("parameter_wizard_send_to", devices)
        s.press("Down", "Return")
        eventually(lambda: stacking(s.display).index(scope) < stacking(s.display).index(w) or None,
                   "the oscilloscope brought forward", show=lambda: windows(s.display))
        s.shot("parameter_wizard_sent")
        # The send-to only brings the oscilloscope forward: it takes no parameter from the request
        # (its set stays as it was, here without any set).
        self.assertIsNone(self.scope_row())

    def scope_view(self):
        """The picture of the oscilloscope's set's graph view (the part of its window it takes)."""
        width, height, rows = self.station.shot("parameter_wizard_scope", self.scope)
        left, top, right, bottom = SCOPE_GRAPH_VIEW
        return [row[3 * left:3 * min(right, width)] for row in rows[top:min(bottom, height)]]

    def test_d_a_parameter_copied_in_the_wizard_is_pasted_into_a_set_of_the_oscilloscope(self):
        s, w = self.station, self.window
        scope = self.scope = s.window(OSCILLOSCOPE, "the oscilloscope's window")
        # A set of the oscilloscope: "Файл", its first entry "Создать набор графиков", the name
        # proposed ("New set") confirmed.
        s.raise_(scope)
        eventually(lambda: stacking(s.display).index(scope) < stacking(s.display).index(w) or None,
                   "the oscilloscope over the wizard")
        s.click(scope, *SCOPE_FILE_MENU)
        menu = s.popup("the oscilloscope's menu Файл")
        time.sleep(0.5)
        s.shot("parameter_wizard_scope_file_menu", menu)
        s.press("Down", "Return")
        s.window(r"^Create set$", "the new set's dialog")
        time.sleep(0.5)
        s.press("Return")
        s.gone(r"^Create set$", "the new set's dialog closed")
        eventually(lambda: (s.view(OSCILLOSCOPE, "view") or {}).get("columns"), "the set's value table",
                   show=s.screen)
        self.assertIsNone(self.scope_row(), "the set is new")

        # In the wizard: the parameter's one row, its context menu's "Копировать".
        s.raise_(w)
        eventually(lambda: stacking(s.display).index(w) < stacking(s.display).index(scope) or None,
                   "the wizard over the oscilloscope")
        self.search("reactor core")
        gid = next(p["gid"] for p in s.parameters() if p["name"] == PARAMETER)
        eventually(lambda: self.shown_rows("copy") == {gid: PARAMETER} or None, "the parameter's one row",
                   show=lambda: self.shown_rows("copy"))
        s.click(w, *FIRST_ROW)
        time.sleep(0.5)
        s.click(w, *FIRST_ROW, button=3)
        menu = s.popup("the list's context menu")
        time.sleep(0.5)
        s.shot("parameter_wizard_copy_menu", menu)
        s.press("Down", "Down", "Return")
        # "Копировать" puts the template's line beside the parameter list.
        eventually(lambda: [m.group(1) for m in map(ROW.match, s.clipboard().splitlines()) if m] == [gid] or None,
                   "the parameter's line on the clipboard", show=s.clipboard)

        # In the set: "Вставить графики" of its tool bar adds the parameter's graph.
        s.raise_(scope)
        eventually(lambda: stacking(s.display).index(scope) < stacking(s.display).index(w) or None,
                   "the oscilloscope over the wizard")
        time.sleep(1)
        before = {bytes(row[i:i + 3]) for row in self.scope_view() for i in range(0, len(row), 3)}
        s.click(scope, *SCOPE_PASTE)
        row = eventually(self.scope_row, "the parameter's graph in the set's value table",
                         show=lambda: s.view(OSCILLOSCOPE, "view"))
        self.assertEqual(row.get("Units"), "degC", row)
        eventually(lambda: (self.scope_row() or {}).get("Value", "") not in ("", "No data") or None,
                   "the graph's value", show=self.scope_row)

        def drawn():
            """The pixels of the graph view in colours it did not have before: the graph's line."""
            new = [row[i:i + 3] for row in self.scope_view() for i in range(0, len(row), 3)
                   if bytes(row[i:i + 3]) not in before]
            return new if len(new) >= 50 else None

        eventually(drawn, "the graph drawn in the set's view", show=lambda: len(drawn() or []))
        time.sleep(1)
        s.shot("parameter_wizard_pasted", scope)


if __name__ == "__main__":
    unittest.main()
