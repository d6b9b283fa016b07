"""The peer of the loader's check benchmark: openpyxl doing the same cell work on the same file.

make <path> <rows>: writes a tag workbook of that many analog S7 rows.
check <path>: opens it, reads the 23 user columns of every row, writes the system sheet's ID,
  Type, DataType and Name, gives every user cell its column fill, sets both autofilters and
  saves. Prints the peak resident set in KiB.
"""
import resource
import sys

import openpyxl
from openpyxl.styles import PatternFill

USER = ["PlcDB", "PlcAddressDB", "PlcType", "ShortName", "Name1", "Name2", "Name3", "Name4",
        "Name5", "Name6", "Value0", "Status0", "Value1", "Status1", "ValueMin", "ValueMax",
        "ValueUnits", "ValuePresition", "LL_Alarm", "L_Alarm", "H_Alarm", "HH_Alarm", "Options"]
SYSTEM = ["ID", "Type", "DataType", "Name", "GidInput", "GidParam"]


def make(path, rows):
    wb = openpyxl.Workbook()
    wb.active.title = "Титул"
    wb.create_sheet("Примечания")
    user = wb.create_sheet("Перечень тегов")
    system = wb.create_sheet("Служебные данные")
    for c, name in enumerate(USER, start=1):
        user.cell(row=3, column=c, value=name)
    for c, name in enumerate(SYSTEM, start=1):
        system.cell(row=3, column=c, value=name)
    for r in range(4, rows + 4):
        n = r - 4
        values = ["DB12", "DBW%d" % n, "INT", "T%d" % n, "ЦЕХ-1", "АГРЕГАТ-2",
                  "Насос %d" % (n % 100), "", "", "", "", "", "", "", "0", "100", "°C", "1",
                  "", "", "", "", "/scale=0.1"]
        for c, v in enumerate(values, start=1):
            if v:
                user.cell(row=r, column=c, value=v)
    wb.save(path)


def check(path):
    wb = openpyxl.load_workbook(path)
    user = wb.worksheets[2]
    system = wb.worksheets[3]
    fills = [PatternFill("solid", fgColor="CCFFCC")] * 4 + [PatternFill("solid", fgColor="FFCC99")] * 6 + \
        [PatternFill("solid", fgColor="99CCFF")] * 4 + [PatternFill("solid", fgColor="CC99FF")] * 8 + \
        [PatternFill("solid", fgColor="C0C0C0")]
    for r in range(4, user.max_row + 1):
        cells = [user.cell(row=r, column=c) for c in range(1, 24)]
        texts = [" ".join(str(c.value).split()) if c.value is not None else "" for c in cells]
        for c, f in zip(cells, fills):
            c.fill = f
        system.cell(row=r, column=1, value="%s %s" % (texts[2], texts[3]))
        system.cell(row=r, column=2, value="аналоговый")
        system.cell(row=r, column=3, value=texts[2].upper())
        system.cell(row=r, column=4, value=". ".join(t for t in texts[4:10] if t) + ". " + texts[3])
    user.auto_filter.ref = "A3:W3"
    system.auto_filter.ref = "A3:F3"
    wb.active = 2
    wb.save(path)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        check(sys.argv[2])
