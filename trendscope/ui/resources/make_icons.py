#!/usr/bin/env python3
"""Draws the kind icons of the value table's name column, 16 x 16: an analog graph (a blue
curve) and a logic graph (a green step), each also in a faded form for hidden graphs. Run once;
the PNGs are kept beside this script and compiled into the window's resources."""
import math
import struct
import zlib

W = H = 16
S = 6  # supersampling


def png(path, pixels):
    raw = b"".join(b"\0" + bytes(row) for row in pixels)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def analog(x, y):
    # A sine from left to right, 1.4 px thick.
    cy = 8 - 5 * math.sin((x - 1) / 14 * 2 * math.pi)
    return 1 <= x <= 15 and abs(y - cy) <= 0.9


def logic(x, y):
    # Low, a rise at 5, high, a fall at 11, low.
    if not 1 <= x <= 15:
        return False
    level = 4 if 5 <= x <= 11 else 12
    if abs(y - level) <= 0.8:
        return True
    return any(abs(x - e) <= 0.8 and 4 <= y <= 12 for e in (5, 11))


def draw(shape, colour, alpha):
    rows = []
    for py in range(H):
        row = []
        for px in range(W):
            hits = sum(shape(px + (sx + 0.5) / S, py + (sy + 0.5) / S) for sy in range(S) for sx in range(S))
            a = round(255 * alpha * hits / (S * S))
            row += list(colour) + [a] if a else [0, 0, 0, 0]
        rows.append(row)
    return rows


for name, shape, colour in (("analog", analog, (30, 90, 200)), ("logic", logic, (20, 140, 60))):
    png(f"parameter_{name}.png", draw(shape, colour, 1.0))
    png(f"parameter_{name}_transparent.png", draw(shape, colour, 0.35))


# The colour choosers' pictures.
def checker(w, h, cell, alpha=255):
    return [[v for x in range(w) for v in ((204, 204, 204, alpha) if ((x // cell) + (y // cell)) % 2 else (255, 255, 255, alpha))]
            for y in range(h)]


def png_sized(path, pixels):
    global W, H
    W, H = len(pixels[0]) // 4, len(pixels)
    png(path, pixels)
    W = H = 16


# The ground of colour samples (24 x 16): a chess board that shows through translucent colours.
png_sized("transparent.png", checker(24, 16, 4))
# The brush behind translucent colour bars.
png_sized("chess-shield.png", checker(8, 8, 4))


def palette(x, y):
    # Four dots of colour on a round palette.
    return (x - 8) ** 2 + (y - 8) ** 2 <= 49


def color_icon():
    dots = [((5, 6), (220, 40, 40)), ((10, 5), (40, 160, 40)), ((11, 10), (40, 80, 220)), ((6, 11), (230, 200, 30))]
    rows = []
    for py in range(16):
        row = []
        for px in range(16):
            x, y = px + 0.5, py + 0.5
            colour = None
            for (cx, cy), c in dots:
                if (x - cx) ** 2 + (y - cy) ** 2 <= 3.2:
                    colour = c
            if colour:
                row += list(colour) + [255]
            elif palette(x, y):
                row += [190, 150, 100, 255]
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    return rows


png("color.png", color_icon())


def pen(x, y):
    # A pen from the top right down to the left, ending above the 4-pixel colour bar.
    u = (x - y) / math.sqrt(2)
    v = (x + y) / math.sqrt(2)
    return abs(u - 0) <= 1.6 and 8 <= v <= 19 and y < 11


png("pen_color.png", draw(lambda x, y: pen(16 - x, y) if y >= 0 else False, (70, 70, 70), 1.0))


def cross(x, y):
    # Two diagonals of a 12 x 12 square centred in the icon, 1.6 px thick.
    if not 2.5 <= x <= 13.5 or not 2.5 <= y <= 13.5:
        return False
    return abs(x - y) <= 1.1 or abs(x + y - 16) <= 1.1


# The close button of a graphics panel: grey at rest, red under the mouse, dark red pressed.
png("cross_normal.png", draw(cross, (110, 110, 110), 1.0))
png("cross_hover.png", draw(cross, (220, 40, 40), 1.0))
png("cross_press.png", draw(cross, (140, 20, 20), 1.0))


def arrow_down(x, y):
    # A filled triangle pointing down, 8 wide, 5 high, centred.
    return 5 <= y <= 10 and abs(x - 8) <= (10 - y) * 0.8 + 0.4


def arrow_right(x, y):
    return arrow_down(y, x)


# The expand button of a graphics panel: expanded (down) and collapsed (right).
png("bullet_arrow_down.png", draw(arrow_down, (60, 60, 60), 1.0))
png("bullet_arrow_right.png", draw(arrow_right, (60, 60, 60), 1.0))
