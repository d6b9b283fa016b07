#!/usr/bin/env python3
"""The workbook loader's icons, 16 x 16 RGBA, drawn from a few filled figures in the colours of
their meaning. Run once; the PNGs beside this script are compiled into sheetloader.qrc."""
import struct
import zlib


def write_png(path, grid):
    height, width = len(grid), len(grid[0])
    body = b"".join(b"\x00" + b"".join(bytes(px) for px in line) for line in grid)
    def block(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + block(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                  + block(b"IDAT", zlib.compress(body)) + block(b"IEND", b""))


def icon(name, figures):
    """figures: list of (test(x, y) -> bool, (r, g, b)), later ones over earlier ones."""
    grid = []
    for y in range(16):
        line = []
        for x in range(16):
            px = (0, 0, 0, 0)
            for test, rgb in figures:
                if test(x + 0.5, y + 0.5):
                    px = rgb + (255,)
            line.append(px)
        grid.append(line)
    write_png(name + ".png", grid)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def tri(ax, ay, bx, by, cx, cy):
    def inside(x, y):
        d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by)
        d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy)
        d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay)
        return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))
    return inside


def diag(width, rising):
    return lambda x, y: abs((x - (16 - y) if rising else x - y)) <= width


GREEN, RED, YELLOW, BLUE, GREY, BROWN, WHITE, DARK = (
    (40, 150, 60), (200, 40, 40), (240, 190, 40), (50, 100, 200), (120, 120, 120), (190, 140, 60),
    (255, 255, 255), (40, 40, 40))

icon("folder_add", [(rect(1, 4, 14, 13), BROWN), (rect(1, 3, 6, 4), BROWN), (rect(9, 6, 11, 12), GREEN),
                    (rect(7, 8, 13, 10), GREEN)])
icon("folder-open", [(rect(1, 4, 14, 13), BROWN), (rect(1, 3, 6, 4), BROWN), (rect(3, 7, 15, 13), YELLOW)])
icon("trash", [(rect(3, 4, 12, 14), GREY), (rect(2, 2, 13, 3), DARK), (rect(6, 6, 6, 12), WHITE),
               (rect(9, 6, 9, 12), WHITE)])
icon("arrow-up", [(tri(8, 2, 2, 9, 14, 9), BLUE), (rect(6, 9, 10, 14), BLUE)])
icon("arrow-down", [(tri(8, 14, 2, 7, 14, 7), BLUE), (rect(6, 2, 10, 7), BLUE)])
icon("arrow-down-thin", [(tri(8, 12, 4, 7, 12, 7), DARK)])
icon("excel_document", [(rect(3, 1, 13, 15), WHITE), (rect(3, 1, 13, 1), GREEN), (rect(3, 15, 13, 15), GREEN),
                        (lambda x, y: 5 <= x <= 11 and 4 <= y <= 12 and (abs(x - y) < 1 or abs(x - (16 - y)) < 1),
                         GREEN)])
icon("check", [(lambda x, y: (abs(y - (x + 4)) < 1.3 and 2 <= x <= 7) or (abs(y - (17 - x)) < 1.3 and 6 <= x <= 14),
                GREEN)])
icon("download", [(tri(8, 13, 3, 7, 13, 7), GREEN), (rect(6, 2, 10, 7), GREEN), (rect(2, 14, 14, 15), DARK)])
icon("cross", [(lambda x, y: 2 <= x <= 14 and 2 <= y <= 14 and (abs(x - y) < 1.5 or abs(x - (16 - y)) < 1.5), RED)])
icon("exclamation", [(disc(8, 8, 7.5), RED), (rect(7, 3, 9, 9), WHITE), (rect(7, 11, 9, 13), WHITE)])
icon("warning", [(tri(8, 1, 1, 15, 15, 15), YELLOW), (rect(7, 5, 9, 10), DARK), (rect(7, 12, 9, 13), DARK)])
icon("disk", [(rect(2, 2, 14, 14), BLUE), (rect(4, 2, 12, 6), WHITE), (rect(5, 9, 11, 14), GREY)])
icon("bricks", [(rect(1, 3, 7, 7), BROWN), (rect(9, 3, 15, 7), BROWN), (rect(4, 9, 12, 13), BROWN)])
icon("view-fullscreen", [(rect(1, 1, 15, 15), DARK), (rect(3, 3, 13, 13), WHITE), (rect(5, 5, 11, 11), BLUE)])
icon("view-restore", [(rect(1, 4, 11, 14), DARK), (rect(3, 6, 9, 12), WHITE), (rect(6, 1, 15, 10), BLUE)])
icon("qt", [(disc(8, 8, 7), GREEN), (disc(8, 8, 4), WHITE), (rect(9, 9, 13, 13), GREEN)])
icon("wizard", [(lambda x, y: abs(x - (16 - y)) < 1.2 and x < 12, BROWN), (disc(12, 4, 2.5), YELLOW)])
icon("sheetloader", [(rect(1, 1, 15, 15), GREEN), (rect(3, 3, 13, 13), WHITE), (rect(3, 6, 13, 6), GREEN),
                     (rect(3, 9, 13, 9), GREEN), (rect(7, 3, 7, 13), GREEN)])
# The set panel's clipboard, repository and property actions.
icon("edit-copy", [(rect(1, 1, 10, 11), GREY), (rect(2, 2, 9, 10), WHITE), (rect(5, 5, 14, 15), DARK),
                   (rect(6, 6, 13, 14), WHITE)])
icon("edit-paste", [(rect(2, 2, 12, 14), BROWN), (rect(5, 1, 9, 3), DARK), (rect(6, 6, 14, 15), DARK),
                    (rect(7, 7, 13, 14), WHITE)])
icon("edit-cut", [(disc(4, 12, 2.5), RED), (disc(12, 12, 2.5), RED), (disc(4, 12, 1), WHITE), (disc(12, 12, 1), WHITE),
                  (lambda x, y: 3 <= y <= 10 and (abs(x - (5 + (10 - y) * 0.35)) < 0.8 or abs(x - (11 - (10 - y) * 0.35)) < 0.8),
                   GREY)])
icon("disk-globe", [(rect(2, 2, 14, 14), BLUE), (rect(4, 2, 12, 6), WHITE), (rect(5, 9, 11, 14), GREY),
                    (disc(12, 12, 3.5), GREEN), (rect(9, 12, 15, 12), WHITE), (rect(12, 9, 12, 15), WHITE)])
icon("folder-open-globe", [(rect(1, 4, 14, 13), BROWN), (rect(1, 3, 6, 4), BROWN), (rect(3, 7, 15, 13), YELLOW),
                           (disc(12, 12, 3.5), GREEN), (rect(9, 12, 15, 12), WHITE), (rect(12, 9, 12, 15), WHITE)])
icon("property", [(rect(2, 1, 13, 15), WHITE), (rect(2, 1, 13, 1), DARK), (rect(2, 15, 13, 15), DARK),
                  (rect(2, 1, 2, 15), DARK), (rect(13, 1, 13, 15), DARK), (rect(4, 4, 11, 4), BLUE),
                  (rect(4, 7, 11, 7), BLUE), (rect(4, 10, 9, 10), BLUE)])
icon("page_xml", [(rect(3, 1, 13, 15), WHITE), (rect(3, 1, 13, 1), GREY), (rect(3, 15, 13, 15), GREY),
                  (rect(3, 1, 3, 15), GREY), (rect(13, 1, 13, 15), GREY),
                  (lambda x, y: 5 <= y <= 11 and (abs(x - (7 - abs(y - 8))) < 0.8 or abs(x - (9 + abs(y - 8))) < 0.8), RED)])
