#!/usr/bin/env python3
"""Draws the report wizard's icons, 16 x 16 (the create button's script at 32 x 32): plain
shapes in the colours of their meaning. Run once; the PNGs are kept beside this script and
compiled into the wizard's resources (reportcomposer.qrc)."""
import math
import struct
import zlib

S = 4  # supersampling


def png(path, size, pixels):
    raw = b"".join(b"\0" + bytes(row) for row in pixels)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def draw(path, shapes, size=16):
    """shapes: (predicate over x, y in 0..16, colour) painted in order."""
    k = size / 16
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(S):
                for sx in range(S):
                    x = (px + (sx + 0.5) / S) / k
                    y = (py + (sy + 0.5) / S) / k
                    colour = None
                    for shape, c in shapes:
                        if shape(x, y):
                            colour = c
                    if colour:
                        for i in range(3):
                            acc[i] += colour[i]
                        acc[3] += 1
            if acc[3]:
                row += [round(acc[i] / acc[3]) for i in range(3)] + [round(255 * acc[3] / (S * S))]
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    png(path, size, rows)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def circle(cx, cy, r, inner=0.0):
    return lambda x, y: inner ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r ** 2


def line(x0, y0, x1, y1, w):
    def f(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - x0 - t * dx, y - y0 - t * dy) <= w / 2
    return f


RED, GREEN, BLUE, YELLOW, GREY, DARK, WHITE, ORANGE = (
    (200, 40, 40), (40, 150, 60), (40, 90, 200), (230, 180, 40), (150, 150, 150), (60, 60, 60),
    (255, 255, 255), (230, 120, 30))

folder = [(rect(1, 4, 15, 14), YELLOW), (rect(1, 3, 7, 5), YELLOW)]
globe = [(circle(12, 12, 3.5), BLUE), (line(8.5, 12, 15.5, 12, 0.8), WHITE), (line(12, 8.5, 12, 15.5, 0.8), WHITE)]
page = [(rect(3, 1, 13, 15), WHITE), (rect(3, 1, 3.8, 15), GREY), (rect(12.2, 1, 13, 15), GREY),
        (rect(3, 1, 13, 1.8), GREY), (rect(3, 14.2, 13, 15), GREY)]
disk = [(rect(2, 2, 14, 14), BLUE), (rect(5, 2, 11, 6), WHITE), (rect(4, 9, 12, 14), GREY)]

icons = {
    "pic14": [(rect(2, 1, 14, 15), WHITE), (rect(2, 1, 14, 3), BLUE), (rect(4, 6, 6, 13), GREEN),
              (rect(7, 9, 9, 13), ORANGE), (rect(10, 5, 12, 13), RED)],
    "cross": [(line(3, 3, 13, 13, 3), RED), (line(13, 3, 3, 13, 3), RED)],
    "plus": [(rect(6.5, 2, 9.5, 14), GREEN), (rect(2, 6.5, 14, 9.5), GREEN)],
    "qt": [(circle(8, 8, 7), GREEN), (circle(8, 8, 4.5, 2.5), WHITE), (line(9, 9, 13, 13, 2), WHITE)],
    "folder_add": folder + [(rect(9, 8.5, 15, 10.5), GREEN), (rect(11, 6.5, 13, 12.5), GREEN)],
    "folder-open": folder + [(lambda x, y: 6 <= y <= 14 and 3 + (14 - y) * 0.4 <= x <= 16 - (14 - y) * 0.2, ORANGE)],
    "folder-open-globe": folder + globe,
    "wizard": [(line(2, 14, 11, 5, 2), DARK), (circle(12, 4, 2.5), YELLOW)],
    "view-fullscreen": [(rect(1, 1, 15, 15), GREY), (rect(3, 3, 13, 13), WHITE), (line(4, 4, 12, 12, 1.5), BLUE)],
    "view-restore": [(rect(4, 1, 15, 12), GREY), (rect(1, 4, 12, 15), BLUE), (rect(3, 6, 10, 13), WHITE)],
    "bricks": [(rect(1, 2, 7, 6), RED), (rect(9, 2, 15, 6), RED), (rect(5, 8, 11, 12), RED),
               (rect(1, 8, 3, 12), RED), (rect(13, 8, 15, 12), RED)],
    "trash": [(rect(4, 4, 12, 15), GREY), (rect(2, 2, 14, 3.5), DARK), (rect(6, 6, 7, 13), WHITE),
              (rect(9, 6, 10, 13), WHITE)],
    "edit-copy": [(rect(1, 1, 10, 11), GREY), (rect(2, 2, 9, 10), WHITE), (rect(6, 5, 15, 15), GREY),
                  (rect(7, 6, 14, 14), WHITE)],
    "edit-paste": [(rect(2, 2, 12, 15), ORANGE), (rect(5, 1, 9, 3), DARK), (rect(7, 6, 15, 15), WHITE)],
    "edit-cut": [(circle(4, 12, 2.5, 1.2), RED), (circle(12, 12, 2.5, 1.2), RED), (line(5, 10, 11, 1, 1.2), DARK),
                 (line(11, 10, 5, 1, 1.2), DARK)],
    "arrow-up": [(lambda x, y: y >= 2 and y <= 8 and abs(x - 8) <= (y - 2), GREEN), (rect(6, 8, 10, 14), GREEN)],
    "arrow-down": [(lambda x, y: y <= 14 and y >= 8 and abs(x - 8) <= (14 - y), GREEN), (rect(6, 2, 10, 8), GREEN)],
    "disk": disk,
    "disk-globe": disk + globe,
    "property": page + [(rect(5, 4, 11, 5), DARK), (rect(5, 7, 11, 8), DARK), (rect(5, 10, 9, 11), DARK)],
    "page_xml": page + [(rect(1, 8, 15, 13), ORANGE)],
    "find": [(circle(6.5, 6.5, 5, 3), BLUE), (line(10, 10, 15, 15, 2.5), DARK)],
    "script": page + [(rect(5, 4, 11, 5), BLUE), (rect(5, 7, 11, 8), BLUE), (rect(5, 10, 11, 11), BLUE)],
}

for name, shapes in icons.items():
    draw(f"{name}.png", shapes, 32 if name == "script" else 16)
