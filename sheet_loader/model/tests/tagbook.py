"""Tag workbooks for the loader's tests, made and read by openpyxl (the independent peer).

make <path> <spec.json>: spec has
  "sheets": number of worksheets (default 4),
  "userHeader": list of row-3 names of the user sheet (default: the 23 standard names),
  "systemHeader": list of row-3 names of the system sheet (default: the 6 standard names),
  "user": list of rows (sheet rows 4 on), each a dict name -> text (placed by the header),
  "system": list of rows likewise,
  "userCells" / "systemCells": dict address -> text, written last.
  Every value is written as a string (data_type "s"), so that a text like "=1+2" stays text.
read <path>: prints JSON: {"sheets": [names], "active": index, "user": {...}, "system": {...}}
  where each sheet is {"cells": {addr: value}, "fills": {addr: "RRGGBB"}, "comments":
  {addr: [author, text]}, "autofilter": ref or null, "formats": {addr: number_format},
  "maxRow": n, "maxColumn": n}.
"""
import json
import sys

import openpyxl
from openpyxl.cell.cell import Cell
from openpyxl.utils import get_column_letter

USER = ["PlcDB", "PlcAddressDB", "PlcType", "ShortName", "Name1", "Name2", "Name3", "Name4",
        "Name5", "Name6", "Value0", "Status0", "Value1", "Status1", "ValueMin", "ValueMax",
        "ValueUnits", "ValuePresition", "LL_Alarm", "L_Alarm", "H_Alarm", "HH_Alarm", "Options"]
SYSTEM = ["ID", "Type", "DataType", "Name", "GidInput", "GidParam"]


def put(ws, row, col, value):
    cell = ws.cell(row=row, column=col)
    cell.value = value
    if isinstance(value, str):
        cell.data_type = "s"


def fill_sheet(ws, header, rows, cells):
    for c, name in enumerate(header, start=1):
        put(ws, 2, c, "caption " + name)
        put(ws, 3, c, name)
    index = {name: c for c, name in enumerate(header, start=1)}
    for r, row in enumerate(rows, start=4):
        for name, value in row.items():
            if name in index:  # a column the header lacks is left out
                put(ws, r, index[name], value)
    for address, value in cells.items():
        cell = ws[address]
        cell.value = value
        if isinstance(value, str):
            cell.data_type = "s"


def make(path, spec):
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "Титул"
    count = spec.get("sheets", 4)
    names = ["Титул", "Примечания", "Перечень тегов", "Служебные данные", "Пятый", "Шестой"]
    for n in range(1, count):
        wb.create_sheet(names[n] if n < len(names) else "Лист%d" % n)
    wb.worksheets[0]["A1"] = "free title"
    if count > 1:
        wb.worksheets[1]["B2"] = "free notes"
    if count >= 3:
        fill_sheet(wb.worksheets[2], spec.get("userHeader", USER), spec.get("user", []),
                   spec.get("userCells", {}))
    if count >= 4:
        fill_sheet(wb.worksheets[3], spec.get("systemHeader", SYSTEM), spec.get("system", []),
                   spec.get("systemCells", {}))
    wb.save(path)


def dump_sheet(ws):
    out = {"cells": {}, "fills": {}, "comments": {}, "formats": {}, "formulas": [],
           "autofilter": ws.auto_filter.ref, "maxRow": ws.max_row, "maxColumn": ws.max_column}
    for row in ws.iter_rows():
        for cell in row:
            if not isinstance(cell, Cell):
                continue
            if cell.value is not None:
                out["cells"][cell.coordinate] = str(cell.value)
                if cell.data_type == "f":
                    out["formulas"].append(cell.coordinate)
            fill = cell.fill
            if fill is not None and fill.fill_type == "solid":
                rgb = fill.fgColor.rgb if fill.fgColor is not None else None
                if isinstance(rgb, str):
                    out["fills"][cell.coordinate] = rgb[-6:].upper()
            if cell.comment is not None:
                out["comments"][cell.coordinate] = [cell.comment.author, cell.comment.text]
            if cell.number_format and cell.number_format != "General":
                out["formats"][cell.coordinate] = cell.number_format
    return out


def read(path):
    wb = openpyxl.load_workbook(path)
    out = {"sheets": wb.sheetnames, "active": wb.index(wb.active)}
    if len(wb.worksheets) >= 4:
        out["user"] = dump_sheet(wb.worksheets[2])
        out["system"] = dump_sheet(wb.worksheets[3])
    out["free"] = [str(wb.worksheets[0]["A1"].value)]
    if len(wb.worksheets) > 1:
        out["free"].append(str(wb.worksheets[1]["B2"].value))
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        with open(sys.argv[3], encoding="utf-8") as f:
            make(sys.argv[2], json.load(f))
    elif sys.argv[1] == "read":
        read(sys.argv[2])
