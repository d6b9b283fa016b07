#!/usr/bin/python3
# Draws wrench.png (16 x 16, the Customize button's picture of the hardware supervision dialog)
# into the current folder. Shapes only; run it again after a change here.
import math
import struct
import zlib

W = H = 16
img = [[(0, 0, 0, 0)] * W for _ in range(H)]


def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        img[y][x] = c


steel = (110, 120, 135, 255)
dark = (60, 66, 78, 255)
# The handle: a diagonal bar up to the head.
for t in range(100):
    fx, fy = 3 + 7 * t / 99, 12 - 7 * t / 99
    for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)):
        put(round(fx + dx), round(fy + dy), steel)
# The head: an open ring, its mouth to the upper right.
for y in range(H):
    for x in range(W):
        d = math.hypot(x - 11.5, y - 4.5)
        if 1.6 <= d <= 3.6:
            angle = math.degrees(math.atan2(-(y - 4.5), x - 11.5))
            if not 20 < angle < 70:
                put(x, y, steel)
# The grip's end.
for x, y in ((2, 13), (3, 13), (2, 12), (3, 14), (1, 13), (2, 14)):
    put(x, y, dark)

raw = b''.join(b'\x00' + bytes(sum((list(p) for p in row), [])) for row in img)


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0))
       + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
with open('wrench.png', 'wb') as out:
    out.write(png)
