#!/usr/bin/python3
"""Independent reader and writer of multitude files (version 0), written from the format table.

  multitude.py read FILE...        prints one JSON object per file (a list when several)
  multitude.py write MODEL OUT     writes the file OUT from the JSON model in the file MODEL

Model: {"key": str, "sections": [{"name": str, "count": int,
         "items": [{"id": int, "marker": bool, "data": hex}]}]}
Texts are Windows-1251 in the file; every line ends with CR LF; "Data=" holds raw bytes.
"""
import json
import sys

MARKER = b"?type=blockCat\r\n"


class Bad(Exception):
    pass


def read(raw):
    pos = 0

    def line(key):
        nonlocal pos
        k = key.encode("ascii")
        if raw[pos:pos + len(k)] != k:
            raise Bad("expected %s at %d" % (key, pos))
        end = raw.find(b"\r\n", pos)
        if end < 0:
            raise Bad("no CR LF after %s" % key)
        value = raw[pos + len(k):end]
        pos = end + 2
        return value

    def number(key):
        v = line(key)
        try:
            return int(v.decode("ascii"))
        except ValueError:
            raise Bad("%s not a number" % key)

    version = None
    if raw.startswith(b"Version="):
        version = number("Version=")
        if version != 0:
            raise Bad("version %d" % version)
    key = line("Multitude=").decode("cp1251")
    if not key:
        raise Bad("empty key")
    sections = []
    for _ in range(number("CountSect=")):
        name = line("Section=").decode("cp1251")
        if not name:
            raise Bad("empty section")
        count = number("CountID=")
        items = []
        if count:
            last = -1
            for _ in range(number("CountIDnoEmpty=")):
                ident = number("ID=")
                if not (0 <= ident < count) or ident <= last:
                    raise Bad("id %d" % ident)
                last = ident
                size = number("DataSize=")
                data = b""
                if size:
                    if raw[pos:pos + 5] != b"Data=":
                        raise Bad("no Data=")
                    pos += 5
                    data = raw[pos:pos + size]
                    if len(data) != size or raw[pos + size:pos + size + 2] != b"\r\n":
                        raise Bad("short data")
                    pos += size + 2
                marker = data.startswith(MARKER)
                if marker:
                    data = data[len(MARKER):]
                items.append({"id": ident, "marker": marker, "data": data.hex()})
        sections.append({"name": name, "count": count, "items": items})
    if pos != len(raw):
        raise Bad("%d bytes after the last item" % (len(raw) - pos))
    return {"ok": True, "version": version, "key": key, "sections": sections}


def write(model):
    out = bytearray()
    out += b"Version=0\r\n"
    out += b"Multitude=" + model["key"].encode("cp1251") + b"\r\n"
    out += b"CountSect=%d\r\n" % len(model["sections"])
    for s in model["sections"]:
        out += b"Section=" + s["name"].encode("cp1251") + b"\r\n"
        items = sorted(s["items"], key=lambda i: i["id"])
        if not items:
            out += b"CountID=0\r\n"
            continue
        out += b"CountID=%d\r\n" % s["count"]
        out += b"CountIDnoEmpty=%d\r\n" % len(items)
        for i in items:
            data = bytes.fromhex(i["data"])
            if i.get("marker"):
                data = MARKER + data
            out += b"ID=%d\r\n" % i["id"]
            out += b"DataSize=%d\r\n" % len(data)
            if data:
                out += b"Data=" + data + b"\r\n"
    return bytes(out)


def main():
    if sys.argv[1] == "read":
        results = []
        for path in sys.argv[2:]:
            try:
                with open(path, "rb") as f:
                    results.append(read(f.read()))
            except Bad as e:
                results.append({"ok": False, "error": str(e)})
        print(json.dumps(results[0] if len(results) == 1 else results))
    elif sys.argv[1] == "write":
        with open(sys.argv[2]) as f:
            model = json.load(f)
        with open(sys.argv[3], "wb") as f:
            f.write(write(model))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
