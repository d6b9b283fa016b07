"""The two workbook loaders on the running demonstration station, as an engineer meets them:
scripts/run-demo --desktop on an X server of the test's own with the workbook loader opened, driven
with xdotool's clicks and keys (coordinates read from the screenshots of these windows).

The workbook loader takes a tag workbook that openpyxl writes here (two tags of a new controller
data block), checks and loads it from its window, and the station's REST list then holds the new
parameters. The legacy loader, opened while the station runs, exports the demonstration's module
into a workbook whose rows openpyxl reads back and compares with the station's records. One
demonstration run serves both cases, in order; it is stopped by its process id at the end."""
import json
import sys
import time
import unittest
import urllib.request

from desktopkit import ROOT, ToolCase, eventually, mapped, missing, press, windows

sys.path.insert(0, str(ROOT / "sheet_loader" / "model" / "tests"))
import tagbook  # noqa: E402

import openpyxl  # noqa: E402

LOADER = r"Загрузчик таблиц(?! модуля)"
LEGACY = r"Загрузчик таблиц модуля"
MISSING = missing("qSheetLoader.so", "SheetLoader.so")

# The workbook's name gives its source: project 1, shop and unit "Reactor_hall", an S7
# controller "PLC7" and its data block DB7 (which every row's PlcDB names).
BOOK = "1_Reactor_hall_S7_PLC7_DB7.xlsx"
TAGS = [
    {"PlcDB": "DB7", "PlcAddressDB": "DBW10", "PlcType": "INT", "ShortName": "TT701", "Name1": "ЦЕХ-1",
     "Name2": "АГРЕГАТ-2", "Name3": "Температура", "ValueMin": "0", "ValueMax": "100", "ValueUnits": "°C",
     "ValuePresition": "1", "Options": "/scale=0.1"},
    {"PlcDB": "DB7", "PlcAddressDB": "DBX1.0", "PlcType": "BOOL", "ShortName": "XS701", "Name1": "ЦЕХ-1",
     "Name2": "АГРЕГАТ-2", "Name3": "Насос", "Value0": "Выкл", "Status0": "Н", "Value1": "Вкл", "Status1": "А"},
]
# What the station's list shows of each tag once loaded: its full name (the name parts and the
# short name, joined), its kind and what the row said of it.
LOADED = {
    "ЦЕХ-1. АГРЕГАТ-2. Температура. TT701": {"type": "Analog", "shortName": "TT701", "units": "°C",
                                             "sourceInfo": "S7_PLC7.DB7.DBW10"},
    "ЦЕХ-1. АГРЕГАТ-2. Насос. XS701": {"type": "Discrete", "shortName": "XS701",
                                      "sourceInfo": "S7_PLC7.DB7.DBX1.0"},
}


def rest(s, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{s.port()}{path}", timeout=30) as reply:
        return json.loads(reply.read())


def all_parameters(s):
    return rest(s, "/api/list/parameter?begin=0&count=1000")


@unittest.skipIf(MISSING, f"this build has no {', '.join(MISSING)}")
class SheetLoaderTest(ToolCase):
    TOOL = "qSheetLoader"
    WINDOW = LOADER

    def popup(self, before, what):
        """The one window shown since `before` (a list of mapped windows), titled or not."""
        s = self.station
        return eventually(lambda: next((w for w in mapped(s.display) if w not in before), None), what,
                          show=lambda: windows(s.display))

    def test_a_a_tag_workbook_checked_and_loaded_in_the_window_is_in_the_rest_list_at_once(self):
        s = self.station
        self.assertIn("opening qSheetLoader on the station", s.said())
        self.assertRegex(windows(s.display)[self.first], r"\[Администратор\]")
        books = s.work / "books"
        books.mkdir()
        tagbook.make(str(books / BOOK), {"user": TAGS})
        before = {p["gid"]: p for p in all_parameters(s)}
        self.assertFalse(set(LOADED) & {p["name"] for p in before.values()})
        s.shot("sheet_loader_opened", self.first)

        # "Файл" - "Создать из файлов XLS...": the file dialog, the workbook's path typed into it.
        shown = mapped(s.display)
        s.click(self.first, 27, 10)
        menu = self.popup(shown, "the File menu")
        s.shot("sheet_loader_file_menu", menu)
        s.click(self.first, 100, 36)
        dialog = s.window(r"^Create from XLS$", "the file dialog")
        s.type(dialog, str(books / BOOK))
        time.sleep(1)  # for the picture: the last letters drawn
        s.shot("sheet_loader_file_dialog", dialog)
        press(s.display, dialog, "Return")
        s.gone(r"^Create from XLS$")
        # The workbook is the new set, current in the window.
        eventually(lambda: "- 1_Reactor_hall_S7_PLC7_DB7 " in windows(s.display).get(self.first, ""),
                   "the set of the workbook", show=lambda: windows(s.display))
        time.sleep(1)
        s.shot("sheet_loader_set", self.first)

        # The set marked, "Проверить и Загрузить", and yes to the question.
        s.click(self.first, 26, 131)
        time.sleep(1)
        s.click(self.first, 616, 498)
        question = s.window(r"^Comfirm download$", "the download's question")
        s.shot("sheet_loader_question", question)
        press(s.display, question, "Return")

        def loaded():
            # A parameter is listed as soon as it is made; its input is bound to it a step later.
            now = {p["name"]: p for p in all_parameters(s)}
            done = all(name in now and now[name]["sourceInfo"] and now[name]["gidSource"].startswith("source: input")
                       for name in LOADED)
            return now if done else None

        now = eventually(loaded, "the workbook's parameters in the REST list",
                         show=lambda: (s.shot("sheet_loader_not_loaded", self.first),
                                       [p["name"] for p in all_parameters(s)])[1])
        time.sleep(1)
        s.shot("sheet_loader_loaded", self.first)
        for name, expected in LOADED.items():
            with self.subTest(name=name):
                p = now[name]
                self.assertNotIn(p["gid"], before, "a new parameter")
                for key, value in expected.items():
                    self.assertEqual(p[key], value, p)
                self.assertTrue(p["enableWork"], p)
                self.assertRegex(p["gidSource"], r"^source: input Вход \d+\.\d+\.\d+$")
        states = now["ЦЕХ-1. АГРЕГАТ-2. Насос. XS701"]["property"]["states"]
        self.assertEqual(states, [{"state": "Н", "value": "Выкл"}, {"state": "А", "value": "Вкл"}])
        # The demonstration's own parameters are as they were.
        after = {p["gid"]: p for p in all_parameters(s)}
        for gid, p in before.items():
            self.assertEqual(after[gid]["name"], p["name"])
        self.assertEqual(len(after), len(before) + len(LOADED))

    def test_b_the_legacy_loader_exports_the_plants_module_as_the_station_has_it(self):
        s = self.station
        # The legacy loader by itself: the workbook loader closed, the legacy one opened.
        self.assertEqual(s.tool("close", "qSheetLoader").returncode, 0)
        s.gone(LOADER, "the workbook loader closed")
        opened = s.tool("open", "SheetLoader")
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        self.assertEqual(opened.stdout.strip(), "StationService: opening SheetLoader on the station")
        legacy = s.window(LEGACY, "the legacy loader's frame")
        self.assertRegex(windows(s.display)[legacy], r"\[Администратор\]")
        time.sleep(1)
        s.shot("legacy_opened", legacy)

        # "Файл" - "Создать корневую модель...": a set named in its dialog.
        shown = mapped(s.display)
        s.click(legacy, 28, 10)
        s.shot("legacy_file_menu", self.popup(shown, "the File menu"))
        s.click(legacy, 80, 36)
        naming = s.window(r"^Создание модели$", "the new set's name")
        s.keys(naming, "ctrl+a")
        s.type(naming, "Plant")
        time.sleep(1)  # for the picture: the last letters drawn
        s.shot("legacy_new_set", naming)
        press(s.display, naming, "Return")
        eventually(lambda: "- Plant " in windows(s.display).get(legacy, ""), "the new set",
                   show=lambda: windows(s.display))
        # The set's context menu (the menu key on its row): "Добавить..." adds the model whose
        # form names the file, the category and the module.
        time.sleep(1)
        s.click(legacy, 40, 82)
        shown = mapped(s.display)
        s.keys(legacy, "Menu")
        menu = self.popup(shown, "the set's context menu")
        s.shot("legacy_set_menu", menu)
        s.click(legacy, 133, 93)
        naming = s.window(r"^Создание модели$", "the new model's name")
        s.keys(naming, "ctrl+a")
        s.type(naming, "Export")
        press(s.display, naming, "Return")
        s.gone(r"^Создание модели$")
        time.sleep(1)
        s.click(legacy, 90, 99)
        eventually(lambda: "- Plant. Export " in windows(s.display).get(legacy, ""), "the model shown",
                   show=lambda: windows(s.display))
        time.sleep(1)

        # The workbook to write: its path typed into the form's file dialog (a new file).
        target = s.work / "books" / "plant unit.xlsx"
        target.parent.mkdir(exist_ok=True)
        s.click(legacy, 619, 75)
        chooser = s.window(r"^Выбор файла$", "the form's file dialog")
        s.type(chooser, str(target))
        time.sleep(1)  # for the picture: the last letters drawn
        s.shot("legacy_file_dialog", chooser)
        press(s.display, chooser, "Return")
        s.gone(r"^Выбор файла$")
        # The module from its choice dialog: the demonstration's only one, "Plant unit 1".
        s.click(legacy, 619, 137)
        modules = s.window(r"^Выбор модуля$", "the module choice")
        time.sleep(1)
        s.shot("legacy_module_dialog", modules)
        s.click(modules, 100, 17)
        time.sleep(0.5)
        s.click(modules, 147, 317)
        s.gone(r"^Выбор модуля$")
        # The export asks for a category too, which the demonstration has none of: its number typed.
        s.click(legacy, 568, 106)
        s.type(legacy, "1.0.0.0")
        time.sleep(1)
        s.shot("legacy_form_filled", legacy)

        # "Сохранить в файле".
        s.click(legacy, 78, 38)
        eventually(lambda: target.exists(), "the exported workbook", show=lambda: s.shot("legacy_no_export", legacy))
        time.sleep(2)
        s.shot("legacy_exported", legacy)

        def read():
            sheet = openpyxl.load_workbook(target).worksheets[0]
            rows = list(sheet.iter_rows(values_only=True))
            return rows if len(rows) > 2 else None

        rows = eventually(read, "the exported rows")
        keys = list(rows[1])
        self.assertEqual(keys[:8], ["plcAddress", "plcNameInDB", "plcType", "Type", "Name", "ShortName", "GidInput",
                                    "GidParam"])
        exported = [dict(zip(keys, row)) for row in rows[2:]]
        # The station's parameters of the module's inputs, by the identifier of their input.
        parameters = {p["gidSource"].removeprefix("source: input "): p for p in all_parameters(s)
                      if p["sourceInfo"].startswith("Plant.Plant unit 1.")}
        self.assertEqual(len(exported), len(parameters), [r["Name"] for r in exported])
        for row in exported:
            with self.subTest(input=row["GidInput"]):
                p = parameters[row["GidInput"]]
                self.assertEqual(row["GidParam"], p["gid"])
                self.assertEqual(row["Name"], p["name"])
                self.assertEqual(row["ShortName"], p["shortName"])
                self.assertEqual(p["sourceInfo"], "Plant.Plant unit 1." + row["plcNameInDB"])
                self.assertEqual(row["Type"], {"Analog": "аналоговый", "Discrete": "дискретный"}[p["type"]])
                if p["type"] == "Analog":
                    self.assertEqual(row["ValueUnits"], p["units"])
        self.assertEqual(s.tool("close", "SheetLoader").returncode, 0)
        s.gone(LEGACY, "the legacy loader closed")


if __name__ == "__main__":
    unittest.main()
