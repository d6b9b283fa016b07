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
