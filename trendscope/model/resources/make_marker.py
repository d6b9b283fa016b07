#!/usr/bin/env python3
"""Draws the bookmark marker of the time lines: a red pin 17 x 22 pixels whose tip, at the top
middle, points at the bookmark's instant, and whose round head lies below it. Run once; the PNG
is kept beside this script and compiled into the model's resources."""
import math
import struct
import sys
import zlib

W, H, S = 17, 22, 8  # size and supersampling


def inside(x, y):
    cx, cy, r = 8.5, 14.0, 7.5
    if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
        return 2 if (x - cx) ** 2 + (y - cy) ** 2 >= (r - 1.2) ** 2 else 1
    # The tip: a triangle from (8.5, 0) to the head's tangents.
    if 0 <= y <= cy:
        half = (y / cy) * (r * 0.85)
        if abs(x - cx) <= half:
            return 2 if abs(x - cx) >= half - 1.2 else 1
    return 0


rows = []
for py in range(H):
    row = bytearray([0])
    for px in range(W):
        fill = edge = 0
        for sy in range(S):
            for sx in range(S):
                k = inside(px + (sx + 0.5) / S, py + (sy + 0.5) / S)
                fill += k == 1
                edge += k == 2
        n = S * S
        a = (fill + edge) / n
        if a == 0:
            row += bytes(4)
            continue
        # The body red, the rim darker.
        t = edge / (fill + edge)
        r = round(230 * (1 - t) + 150 * t)
        g = round(40 * (1 - t) + 10 * t)
        b = round(40 * (1 - t) + 10 * t)
        row += bytes([r, g, b, round(255 * a)])
    rows.append(bytes(row))


def chunk(kind, data):
    c = kind + data
    return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[1] if len(sys.argv) > 1 else "marker_rounded_red_flip.png", "wb").write(png)
