#!/usr/bin/env python3
"""An independent reader and writer of the report wizard's ".ReportComposer" profile.

    profile.py dump FILE         prints the profile as JSON (exit 2 when it is no whole profile)
    profile.py make FILE JSON    writes a profile from JSON of the same form

Layout: Qt data stream (big-endian), the interval and the identifiers raw little-endian.
"""
import json
import struct
import sys

SIGNATURE = b"Ulvo.ReportComposer"
TAG = b"ReportComposerModel"


def read(data):
    pos = 0

    def take(fmt):
        nonlocal pos
        size = struct.calcsize(fmt)
        if pos + size > len(data):
            raise ValueError("truncated at %d" % pos)
        values = struct.unpack_from(fmt, data, pos)
        pos += size
        return values

    def byte_array():
        nonlocal pos
        (n,) = take(">I")
        if n == 0xFFFFFFFF:
            return None
        if pos + n > len(data):
            raise ValueError("byte array past the end")
        value = data[pos:pos + n]
        pos += n
        return value

    signature = byte_array()
    tag = byte_array()
    (version,) = take(">H")
    kind, save_as = take(">II")
    begin, end = take("<qq")
    (period,) = take(">q")
    (text_len,) = take(">I")
    text = None
    if text_len != 0xFFFFFFFF:
        if pos + text_len > len(data):
            raise ValueError("text past the end")
        text = data[pos:pos + text_len].decode("utf-16-be")
        pos += text_len
    (count,) = take(">I")
    params = [list(take("<HH")) for _ in range(count)]
    if pos != len(data):
        raise ValueError("%d bytes after the parameters" % (len(data) - pos))
    return {
        "signature": signature.decode("latin-1"),
        "tag": tag.decode("latin-1"),
        "version": version,
        "type": kind,
        "saveAs": save_as,
        "begin": begin,
        "end": end,
        "period": period,
        "text": text,
        "parameters": params,
    }


def write(p):
    out = bytearray()

    def byte_array(b):
        out.extend(struct.pack(">I", len(b)))
        out.extend(b)

    byte_array(p.get("signature", "Ulvo.ReportComposer").encode("latin-1"))
    byte_array(p.get("tag", "ReportComposerModel").encode("latin-1"))
    out.extend(struct.pack(">H", p.get("version", 1)))
    out.extend(struct.pack(">II", p["type"], p["saveAs"]))
    out.extend(struct.pack("<qq", p["begin"], p["end"]))
    out.extend(struct.pack(">q", p["period"]))
    text = p.get("text")
    if text is None:
        out.extend(struct.pack(">I", 0xFFFFFFFF))
    else:
        encoded = text.encode("utf-16-be")
        out.extend(struct.pack(">I", len(encoded)))
        out.extend(encoded)
    params = p.get("parameters", [])
    out.extend(struct.pack(">I", p.get("count", len(params))))
    for reg, par in params:
        out.extend(struct.pack("<HH", reg, par))
    return bytes(out)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "dump":
        with open(sys.argv[2], "rb") as f:
            data = f.read()
        try:
            print(json.dumps(read(data), ensure_ascii=False))
        except (ValueError, struct.error, UnicodeDecodeError) as e:
            print(str(e), file=sys.stderr)
            return 2
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        with open(sys.argv[2], "wb") as f:
            f.write(write(json.loads(sys.argv[3])))
        return 0
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
