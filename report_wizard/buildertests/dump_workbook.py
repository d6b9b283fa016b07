"""Reads a workbook report as its readers do (python3-openpyxl) and prints what a test checks as
JSON: the first sheet's cells (value, type, bold, font and fill colour as Excel's colour index,
number format, edges), comments, merged ranges, frozen panes and column widths.

    dump_workbook.py WORKBOOK

The file stores Excel's colour index n as the palette index n + 7, as Excel itself does; the
dump gives n."""
import json
import sys

import openpyxl


def colour_index(colour):
    if colour is None or colour.type != "indexed" or colour.indexed is None:
        return None
    return colour.indexed - 7


def main(path):
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            cells[cell.coordinate] = {
                "value": cell.value,
                "type": type(cell.value).__name__,
                "bold": bool(cell.font.b),
                "font": colour_index(cell.font.color),
                "fill": colour_index(cell.fill.fgColor) if cell.fill.fill_type == "solid" else None,
                "format": cell.number_format,
                "left": cell.border.left.style, "right": cell.border.right.style,
                "top": cell.border.top.style, "bottom": cell.border.bottom.style,
            }
    comments = {c.coordinate: c.comment.text for row in sheet.iter_rows() for c in row if c.comment}
    out = {
        "cells": cells,
        "comments": comments,
        "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
        "frozen": sheet.freeze_panes,
        "max_row": sheet.max_row,
        "max_column": sheet.max_column,
        "widths": {k: v.width for k, v in sheet.column_dimensions.items() if v.width},
    }
    print(json.dumps(out, ensure_ascii=False, default=str))


if __name__ == "__main__":
    main(sys.argv[1])
