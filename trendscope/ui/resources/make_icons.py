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


# ---- the set window's tool bar: simple shapes in a few colours, layered -------------------------
def layers(*parts):
    """Draws (shape, colour) parts over each other (later ones on top), 16 x 16."""
    out = [[0, 0, 0, 0] * W for _ in range(H)]
    for shape, colour in parts:
        top = draw(shape, colour, 1.0)
        for y in range(H):
            for x in range(W):
                r, g, b, a = top[y][4 * x:4 * x + 4]
                if not a:
                    continue
                br, bg, bb, ba = out[y][4 * x:4 * x + 4]
                fa = a / 255
                na = a + ba * (1 - fa)
                mix = lambda c, d: round((c * a + d * ba * (1 - fa)) / na) if na else 0
                out[y][4 * x:4 * x + 4] = [mix(r, br), mix(g, bg), mix(b, bb), round(na)]
    return out


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w / 2


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def seg(x1, y1, x2, y2, w):
    def f(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) <= w / 2
    return f


def box(x1, y1, x2, y2):
    return lambda x, y: x1 <= x <= x2 and y1 <= y <= y2


def frame(x1, y1, x2, y2, w):
    return lambda x, y: box(x1, y1, x2, y2)(x, y) and not box(x1 + w, y1 + w, x2 - w, y2 - w)(x, y)


def tri(ax, ay, bx, by, cx, cy):
    def f(x, y):
        d = lambda px, py, qx, qy: (x - qx) * (py - qy) - (px - qx) * (y - qy)
        s1, s2, s3 = d(ax, ay, bx, by), d(bx, by, cx, cy), d(cx, cy, ax, ay)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return f


def union(*fs):
    return lambda x, y: any(f(x, y) for f in fs)


GREY, DARK, BLUE, GREEN, RED, GOLD = (110, 110, 110), (50, 50, 50), (40, 100, 210), (40, 150, 60), (200, 40, 40), (210, 160, 30)
plus = lambda cx, cy, r: union(seg(cx - r, cy, cx + r, cy, 2.2), seg(cx, cy - r, cx, cy + r, 2.2))
minus = lambda cx, cy, r: seg(cx - r, cy, cx + r, cy, 2.2)
lens = union(ring(6.5, 6.5, 4.5, 1.6), seg(9.8, 9.8, 14.5, 14.5, 2.6))
pin = union(disc(8, 5, 3.5), seg(8, 7, 8, 15, 1.4))
page = frame(3, 2, 12, 15, 1.2)
icons = {
    "zoom_in.png": [(lens, DARK), (plus(6.5, 6.5, 2.4), BLUE)],
    "zoom_out.png": [(lens, DARK), (minus(6.5, 6.5, 2.4), BLUE)],
    "add.png": [(plus(8, 8, 6), GREEN)],
    "cursor.png": [(tri(4, 1.5, 4, 13.5, 12, 9.5), DARK), (seg(7, 10, 10, 15, 2), DARK)],
    "control_play_blue .png": [(tri(4, 2, 4, 14, 14, 8), BLUE)],
    "edit-copy.png": [(frame(2, 1, 10, 11, 1.2), GREY), (box(6, 5, 14, 15), (255, 255, 255)), (frame(6, 5, 14, 15, 1.2), DARK)],
    "edit-cut.png": [(union(seg(4, 1, 10, 11, 1.4), seg(12, 1, 6, 11, 1.4)), GREY), (union(ring(5, 12.5, 2.3, 1.4), ring(11, 12.5, 2.3, 1.4)), RED)],
    "edit-paste.png": [(frame(2, 3, 12, 15, 1.4), GOLD), (box(5, 1, 9, 4), DARK), (box(7, 7, 14, 15), (255, 255, 255)), (frame(7, 7, 14, 15, 1.2), DARK)],
    "delete.png": [(union(seg(3, 3, 13, 13, 2.4), seg(13, 3, 3, 13, 2.4)), RED)],
    "arrow-undo.png": [(union(lambda x, y: ring(9, 9, 5, 1.8)(x, y) and y <= 9.5, seg(14, 9, 14, 12, 1.8)), BLUE), (tri(0.5, 9, 7.5, 9, 4, 13.5), BLUE)],
    "arrow-redo.png": [(union(lambda x, y: ring(7, 9, 5, 1.8)(x, y) and y <= 9.5, seg(2, 9, 2, 12, 1.8)), BLUE), (tri(15.5, 9, 8.5, 9, 12, 13.5), BLUE)],
    "pin.png": [(pin, RED)],
    "pin-plus.png": [(pin, RED), (plus(12.5, 12, 2.8), GREEN)],
    "pin-minus.png": [(pin, RED), (minus(12.5, 12, 2.8), RED)],
    "pin-pencil.png": [(pin, RED), (seg(9, 15, 15, 9, 1.8), GOLD)],
    "pin-left.png": [(pin, RED), (tri(1, 11, 5, 8, 5, 14), BLUE)],
    "pin-right.png": [(pin, RED), (tri(15, 11, 11, 8, 11, 14), BLUE)],
    "pin-arrow.png": [(pin, RED), (tri(10, 10, 15, 10, 12.5, 14.5), BLUE)],
    "bug.png": [(union(seg(2, 6, 14, 12, 1.2), seg(14, 6, 2, 12, 1.2), seg(2, 9, 14, 9, 1.2)), DARK), (disc(8, 9, 4), (150, 80, 30))],
    "application_add.png": [(frame(1, 2, 13, 13, 1.2), GREY), (box(1, 2, 13, 4.5), BLUE), (box(9, 8, 15.5, 15.5), (255, 255, 255)), (plus(12.2, 12, 3), GREEN)],
    "link.png": [(union(lambda x, y: ring(5.5, 10.5, 3.2, 1.6)(x, y), lambda x, y: ring(10.5, 5.5, 3.2, 1.6)(x, y)), GREY), (seg(6, 10, 10, 6, 1.6), DARK)],
    "ruler_triangle.png": [(union(seg(2, 14, 14, 14, 1.6), seg(2, 14, 2, 2, 1.6), seg(2, 2, 14, 14, 1.6)), GOLD), (union(*[seg(2, y, 4, y, 1) for y in (5, 8, 11)]), DARK)],
    "update.png": [(lambda x, y: ring(8, 8, 5.5, 1.8)(x, y) and not (x > 8 and y < 6), GREEN), (tri(9, 0.5, 9, 5.5, 14, 3), GREEN)],
}
for name, parts in icons.items():
    png(name, layers(*parts))


# ---- the tree of sets' tool bar and menu -------------------------------------------------------
folder = union(box(1, 5, 15, 14), box(1, 3, 7, 5))
globe = union(ring(11.5, 11.5, 3.5, 1.2), seg(8, 11.5, 15, 11.5, 1), seg(11.5, 8, 11.5, 15, 1))
disk = frame(2, 2, 14, 14, 1.4)
icons = {
    "folder_add.png": [(folder, GOLD), (plus(11, 10, 3.2), GREEN)],
    "trash.png": [(union(frame(4, 4, 12, 15, 1.3), seg(2, 3.5, 14, 3.5, 1.5), seg(6.5, 1.5, 9.5, 1.5, 1.3)), GREY)],
    "disk.png": [(disk, BLUE), (box(5, 2, 11, 6), BLUE), (box(5, 9, 11, 14), (255, 255, 255))],
    "disk-globe.png": [(disk, BLUE), (box(5, 2, 11, 6), BLUE), (box(7, 7, 15.5, 15.5), (255, 255, 255)), (globe, GREEN)],
    "folder-open.png": [(folder, GOLD), (tri(3, 14, 15, 14, 12, 7), (240, 200, 80))],
    "folder-open-globe.png": [(folder, GOLD), (box(7, 7, 15.5, 15.5), (255, 255, 255)), (globe, GREEN)],
    "page_xml.png": [(page, GREY), (union(seg(5, 7, 3.5, 9, 1.2), seg(3.5, 9, 5, 11, 1.2), seg(10, 7, 11.5, 9, 1.2), seg(11.5, 9, 10, 11, 1.2)), GREEN)],
    "find.png": [(lens, DARK)],
    "rename_textfield.png": [(frame(1, 4, 15, 12, 1.2), GREY), (seg(5, 6, 5, 10, 1.2), DARK)],
}
for name, parts in icons.items():
    png(name, layers(*parts))
