"""Screenshots of an X display for review: xwd's dump of a window (or the root) written as PNG.

xwd writes the X server's own image (here ZPixmap, 24 or 32 bits per pixel); the PNG is made
here with zlib, so no image program is needed beside x11-apps.
"""
import struct
import subprocess
import time
import zlib


def _png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def _shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def xwd_to_rgb(data):
    """(width, height, rows of RGB bytes) of an xwd dump (ZPixmap, 24 or 32 bits per pixel, either
    byte order)."""
    header_size = struct.unpack(">I", data[0:4])[0]
    order = ">" if struct.unpack(">I", data[4:8])[0] == 7 else "<"
    fields = struct.unpack(order + "25I", data[:100])
    (_, _, pixmap_format, depth, width, height, _, byte_order, _, _, _, bits_per_pixel, bytes_per_line,
     _, red_mask, green_mask, blue_mask, _, _, ncolors) = fields[:20]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError("xwd image of format %d, %d bits per pixel" % (pixmap_format, bits_per_pixel))
    start = header_size + ncolors * 12
    step = bits_per_pixel // 8
    pixel_order = "<" if byte_order == 0 else ">"
    shifts = [_shift(m) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        if step == 4 and pixel_order == "<" and shifts == [16, 8, 0]:
            # BGRX in memory: the common case, converted with slices.
            out = bytearray(width * 3)
            out[0::3] = line[2::4]
            out[1::3] = line[1::4]
            out[2::3] = line[0::4]
        else:
            out = bytearray()
            for x in range(width):
                p = int.from_bytes(line[x * step:(x + 1) * step], "little" if pixel_order == "<" else "big")
                out += bytes(((p & m) >> s) & 0xFF for m, s in zip((red_mask, green_mask, blue_mask), shifts))
        rows.append(bytes(out))
    return width, height, rows


def xwd_to_png(data):
    """The PNG of an xwd dump."""
    return _png(*xwd_to_rgb(data))


def grab(display, window="root"):
    """(width, height, rows of RGB bytes) of `window` (an X window id, or "root") of `display`."""
    args = ["xwd", "-silent", "-display", display] + (["-root"] if window == "root" else ["-id", str(window)])
    done = subprocess.run(args, capture_output=True, timeout=60)
    if done.returncode != 0:
        # A window that is being mapped or laid out at that moment makes xwd fail once (seen
        # under heavy load); a second failure is the window's own and says why.
        time.sleep(1)
        done = subprocess.run(args, capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"xwd could not grab window {window} of {display}: "
                             f"{done.stderr.decode(errors='replace').strip()}")
    return xwd_to_rgb(done.stdout)


def count(picture, rgb):
    """How many pixels of a grabbed picture have the colour `rgb`."""
    _, _, rows = picture
    want = bytes(rgb)
    return sum(sum(1 for i in range(0, len(row), 3) if row[i:i + 3] == want) for row in rows)


def save(display, path, window="root"):
    """Writes the PNG of `window` (an X window id, or "root") of `display` to `path`; answers the
    picture grabbed."""
    picture = grab(display, window)
    with open(path, "wb") as f:
        f.write(_png(*picture))
    return picture
