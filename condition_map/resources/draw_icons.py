#!/usr/bin/env python3
"""The condition map's command images, 16 x 16 RGBA PNGs named by command id ("cmd<id>.png"), and
the resource file incidentchart.qrc that lists them. Each image is a few filled figures in the
colours of its meaning. Run from anywhere; it writes beside itself."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

GREEN = (40, 150, 40)
BLUE = (40, 90, 190)
RED = (200, 40, 40)
DARK = (50, 50, 50)
GREY = (150, 150, 150)
PAPER = (250, 250, 240)
YELLOW = (230, 190, 40)
ORANGE = (230, 120, 30)


def png(path, pixels):
    rows = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# Figures: functions of a pixel centre (x, y) telling whether the figure covers it.
def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1):
    return lambda x, y: box(x0, y0, x1, y1)(x, y) and not box(x0 + 1, y0 + 1, x1 - 1, y1 - 1)(x, y)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width=1.5, gap=None):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not r - width <= d <= r:
            return False
        if gap:
            angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
            return not gap[0] <= angle <= gap[1]
        return True
    return inside


def segment(x0, y0, x1, y1, width=1.6):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / float(dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
    return inside


def polygon(*points):
    def inside(x, y):
        hit = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit
    return inside


def draw(figures):
    out = []
    for row in range(16):
        line = []
        for col in range(16):
            px = (0, 0, 0, 0)
            for covers, colour in figures:
                if covers(col + 0.5, row + 0.5):
                    px = colour + (255,)
            line.append(px)
        out.append(line)
    return out


def arrow(direction, colour):
    shapes = {
        "left": [polygon((1, 8), (7, 2), (7, 6), (14, 6), (14, 10), (7, 10), (7, 14))],
        "right": [polygon((15, 8), (9, 2), (9, 6), (2, 6), (2, 10), (9, 10), (9, 14))],
        "up": [polygon((8, 1), (14, 7), (10, 7), (10, 14), (6, 14), (6, 7), (2, 7))],
    }
    return [(s, colour) for s in shapes[direction]]


def page(extra=()):
    return [(box(3, 1, 13, 15), PAPER), (frame(3, 1, 13, 15), DARK)] + list(extra)


def calendar(extra=()):
    return [(box(1, 3, 15, 15), PAPER), (frame(1, 3, 15, 15), DARK), (box(1, 3, 15, 6), RED),
            (box(4, 1, 5, 4), DARK), (box(11, 1, 12, 4), DARK)] + list(extra)


def grid(colour=BLUE):
    figures = [(box(1, 2, 15, 14), PAPER), (frame(1, 2, 15, 14), colour)]
    for x in (5, 9):
        figures.append((box(x, 2, x + 1, 14), colour))
    for y in (6, 10):
        figures.append((box(1, y, 15, y + 1), colour))
    return figures


def magnifier(sign):
    figures = [(disc(6.5, 6.5, 5.5), PAPER), (ring(6.5, 6.5, 5.5, 1.6), DARK), (segment(10.5, 10.5, 14.5, 14.5, 2.6), DARK)]
    if sign in "-+":
        figures.append((box(4, 6, 9, 7), DARK))
    if sign == "+":
        figures.append((box(6, 4, 7, 9), DARK))
    if sign == "cell":
        figures.append((box(4, 4, 9, 9), ORANGE))
    return figures


def curved(direction):
    if direction == "left":
        return [(ring(9, 10, 6, 2.2, (200, 360)), BLUE), (polygon((0, 7), (7, 7), (3.5, 12)), BLUE)]
    return [(ring(7, 10, 6, 2.2, (180, 340)), BLUE), (polygon((16, 7), (9, 7), (12.5, 12)), BLUE)]


def mapset(extra=()):
    # A map set: a stack of two maps with the grid of cells.
    return [(box(4, 1, 15, 11), PAPER), (frame(4, 1, 15, 11), GREY)] + grid() + list(extra)


CROSS = [(segment(3, 3, 13, 13, 2.6), RED), (segment(13, 3, 3, 13, 2.6), RED)]
SCISSORS = [(ring(4.5, 12, 2.8, 1.4), DARK), (ring(11.5, 12, 2.8, 1.4), DARK), (segment(5.5, 9.5, 11, 1, 1.4), DARK),
            (segment(10.5, 9.5, 5, 1, 1.4), DARK)]
COPY = [(box(1, 1, 9, 11), PAPER), (frame(1, 1, 9, 11), DARK), (box(6, 5, 14, 15), PAPER), (frame(6, 5, 14, 15), DARK)]
PASTE = [(box(2, 2, 13, 15), (170, 120, 60)), (box(5, 1, 10, 4), GREY), (box(6, 6, 15, 15), PAPER), (frame(6, 6, 15, 15), DARK)]
PROPERTY = [(box(1, 1, 15, 15), PAPER), (frame(1, 1, 15, 15), DARK), (box(4, 4, 12, 5), BLUE), (box(4, 8, 12, 9), BLUE),
            (box(4, 11, 9, 12), BLUE)]
FOLDER = [(polygon((1, 4), (6, 4), (7, 6), (15, 6), (15, 14), (1, 14)), YELLOW), (frame(1, 6, 15, 14), (150, 110, 20))]
DISK = [(box(1, 1, 15, 15), BLUE), (box(4, 1, 12, 6), PAPER), (box(4, 10, 12, 15), GREY), (box(9, 2, 11, 5), DARK)]


def small(figures, badge):
    """A figure with a badge in its lower right corner (the model's images beside the set's)."""
    return list(figures) + badge


MODEL_BADGE = [(disc(12.5, 12.5, 3.5), ORANGE), (ring(12.5, 12.5, 3.5, 1), DARK)]

IMAGES = {
    # Tool bar 2014.
    32775: arrow("left", GREEN),
    32774: arrow("up", GREEN),
    32800: grid() + [(polygon((15, 8), (10, 3), (10, 13)), ORANGE)],
    1405: [(ring(8, 8, 6.5, 2.2, (60, 110)), GREEN), (polygon((8, 0), (13, 3.5), (8, 7)), GREEN)],
    32804: grid() + [(box(10, 5, 12, 15), GREEN), (box(6, 9, 16, 11), GREEN)],
    57643: curved("left"),
    57644: curved("right"),
    1326: [(polygon((3, 1), (3, 14), (6, 11), (9, 16), (11, 15), (8, 10), (12, 10)), DARK)],
    1343: [(polygon((8, 0), (11, 4), (5, 4)), DARK), (polygon((8, 16), (11, 12), (5, 12)), DARK),
           (polygon((0, 8), (4, 5), (4, 11)), DARK), (polygon((16, 8), (12, 5), (12, 11)), DARK),
           (box(7, 3, 8, 13), DARK), (box(3, 7, 13, 8), DARK)],
    1395: [(disc(8, 8, 7), PAPER), (ring(8, 8, 7, 1.5), BLUE), (box(7, 3, 8, 8), DARK), (box(8, 7, 12, 8), DARK)],
    1344: magnifier("cell"),
    1408: magnifier("-"),
    1409: magnifier("+"),
    1423: calendar([(box(4, 8, 6, 10), BLUE), (box(9, 8, 11, 10), BLUE), (box(4, 11, 6, 13), BLUE)]),
    1424: calendar([(polygon((4, 10), (10, 7), (10, 13)), BLUE)]),
    1425: calendar([(polygon((12, 10), (6, 7), (6, 13)), BLUE)]),
    32771: [(box(1, 2, 15, 14), PAPER), (frame(1, 2, 15, 14), DARK), (box(3, 4, 7, 7), GREEN), (box(9, 4, 13, 7), ORANGE),
            (box(3, 9, 7, 12), BLUE), (box(9, 9, 13, 12), GREEN)],
    1131: grid(GREEN) + [(box(1, 2, 15, 5), GREEN)],
    # Command bar 128: the map sets (500-507), the maps (510-517), the pane, the about box.
    500: mapset([(box(11, 9, 13, 16), GREEN), (box(8, 11, 16, 13), GREEN)]),
    501: mapset(CROSS),
    502: SCISSORS,
    503: COPY,
    504: PASTE,
    505: PROPERTY,
    506: FOLDER,
    507: DISK,
    510: small(grid(), MODEL_BADGE + [(box(12, 10, 13, 15), GREEN), (box(10, 12, 15, 13), GREEN)]),
    511: small(grid(), [(segment(9, 9, 15, 15, 2), RED), (segment(15, 9, 9, 15, 2), RED)]),
    512: small(SCISSORS, MODEL_BADGE),
    513: small(COPY, MODEL_BADGE),
    514: small(PASTE, MODEL_BADGE),
    515: small(PROPERTY, MODEL_BADGE),
    516: small(DISK, MODEL_BADGE),
    517: small(FOLDER, MODEL_BADGE),
    1403: [(box(1, 1, 15, 15), PAPER), (frame(1, 1, 15, 15), DARK), (box(1, 1, 5, 15), BLUE), (box(2, 3, 4, 4), PAPER),
           (box(2, 6, 4, 7), PAPER), (box(2, 9, 4, 10), PAPER)],
    57664: [(disc(8, 8, 7.5), BLUE), (box(7, 3, 9, 5), PAPER), (box(7, 7, 9, 13), PAPER)],
    # Tool bar 2012.
    57632: CROSS,
    32799: page([(polygon((4, 8), (7, 5), (7, 11)), ORANGE), (polygon((12, 8), (9, 5), (9, 11)), ORANGE)]),
}


def main():
    names = []
    for command, figures in sorted(IMAGES.items()):
        name = "cmd%d.png" % command
        png(os.path.join(HERE, name), draw(figures))
        names.append(name)
    with open(os.path.join(HERE, "incidentchart.qrc"), "w") as f:
        f.write("<RCC>\n  <qresource prefix=\"/IncidentChart\">\n")
        for name in names:
            f.write("    <file>%s</file>\n" % name)
        f.write("  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
