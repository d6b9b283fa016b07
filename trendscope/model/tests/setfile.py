#!/usr/bin/env python3
"""An independent reader and writer of the oscilloscope's set file (".Oscillograph").

    setfile.py dump FILE          prints the set as JSON
    setfile.py write JSON FILE    writes the set described by the JSON file

Qt data stream version 17: big-endian integers, QByteArray and QString as a quint32 length then
the bytes (UTF-16BE for a QString; 0xFFFFFFFF is the null form), bool one byte. The current time
and the bookmark times are raw 8-byte little-endian tick counts. Graphs of the test classes
("TestAnalogGraph", "TestLogicGraph") hold a caption and a QColor. The graphs of parameters
("ComponentAnalog", "ComponentLogic") hold the parameter (4 raw bytes, little-endian), the last
value event (14 raw bytes), visible (bool), the colour (QColor), the vertical offset (qint32), the
name mode (quint32), the custom name (QString), show vertices (bool) and a qint32 count of hot
labels, each the event (14 raw bytes), the offset (two doubles), the label flag (bool) and the
creation time (8 raw bytes, little-endian).
A damaged file makes the reader exit with status 2 and the reason on stderr.
"""
import json
import struct
import sys


class Damaged(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise Damaged("truncated at %d (wanted %d)" % (self.pos, n))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def left(self):
        return len(self.data) - self.pos

    def u8(self): return self.take(1)[0]
    def u16(self): return struct.unpack(">H", self.take(2))[0]
    def i32(self): return struct.unpack(">i", self.take(4))[0]
    def u32(self): return struct.unpack(">I", self.take(4))[0]
    def i64(self): return struct.unpack(">q", self.take(8))[0]
    def raw_time(self): return struct.unpack("<q", self.take(8))[0]
    def raw_u32(self): return struct.unpack("<I", self.take(4))[0]
    def double(self): return struct.unpack(">d", self.take(8))[0]
    def boolean(self): return self.u8() != 0

    def count(self, min_entry):
        n = self.i32()
        if n < 0 or n * min_entry > self.left():
            raise Damaged("count %d beyond the data" % n)
        return n

    def bytes_(self):
        n = self.u32()
        if n == 0xFFFFFFFF:
            return b""
        return self.take(n)

    def string(self):
        n = self.u32()
        if n == 0xFFFFFFFF:
            return None
        if n % 2:
            raise Damaged("odd string length")
        return self.take(n).decode("utf-16-be")


class Writer:
    def __init__(self):
        self.out = bytearray()

    def u8(self, v): self.out += bytes([v])
    def u16(self, v): self.out += struct.pack(">H", v)
    def i32(self, v): self.out += struct.pack(">i", v)
    def u32(self, v): self.out += struct.pack(">I", v)
    def i64(self, v): self.out += struct.pack(">q", v)
    def raw_time(self, v): self.out += struct.pack("<q", v)
    def raw_u32(self, v): self.out += struct.pack("<I", v)
    def double(self, v): self.out += struct.pack(">d", v)
    def boolean(self, v): self.u8(1 if v else 0)

    def bytes_(self, b):
        self.u32(len(b))
        self.out += b

    def string(self, s):
        if s is None:
            self.u32(0xFFFFFFFF)
            return
        b = s.encode("utf-16-be")
        self.u32(len(b))
        self.out += b


TEST_GRAPH_CLASSES = ("TestAnalogGraph", "TestLogicGraph")
PARAMETER_GRAPH_CLASSES = ("ComponentAnalog", "ComponentLogic")
GRAPH_CLASSES = TEST_GRAPH_CLASSES + PARAMETER_GRAPH_CLASSES


def read_envelope(r, expected):
    name = r.bytes_().decode("latin-1")
    if name == "NullObject":
        return None
    version = r.u16()
    if version != 1:
        raise Damaged("class %s version %d" % (name, version))
    if name not in expected:
        raise Damaged("unexpected class %s" % name)
    return expected[name](r, name)


def read_color(r):
    return [r.u8()] + [r.u16() for _ in range(5)]


def read_parameter_graph(r, name):
    g = {"class": name, "gid": r.raw_u32(), "event": r.take(14).hex(), "visible": r.boolean(),
         "color": read_color(r), "offset": r.i32(), "nameMode": r.u32(), "name": r.string(),
         "showVertex": r.boolean()}
    labels = []
    for _ in range(r.count(14 + 16 + 1 + 8)):
        labels.append({"event": r.take(14).hex(), "offset": [r.double(), r.double()],
                       "flag": r.boolean(), "created": r.raw_time()})
    g["hotLabels"] = labels
    return g


def read_graph(r, name):
    if name in PARAMETER_GRAPH_CLASSES:
        return read_parameter_graph(r, name)
    caption = r.string()
    spec = r.u8()
    rgba = [r.u16() for _ in range(5)]
    return {"class": name, "caption": caption, "color": [spec] + rgba}


def read_group(r, name):
    graphs = [read_envelope(r, {c: read_graph for c in GRAPH_CLASSES}) for _ in range(r.count(4))]
    scale = r.i64()
    marker = [r.i32(), r.i32()]
    n = r.u32()
    if n * 4 > r.left():
        raise Damaged("marker count %d" % n)
    positions = [r.i32() for _ in range(n)]
    return {"graphs": graphs, "scale": scale, "marker": marker, "markers": positions,
            "expanded": r.boolean(), "height": r.i32()}


def read_model(r, name):
    groups = [read_envelope(r, {"Group": read_group}) for _ in range(r.count(4))]
    time = r.raw_time()
    mode = r.u32()
    bookmarks = []
    for _ in range(r.count(12)):
        comment = r.string()
        bookmarks.append({"comment": comment, "time": r.raw_time()})
    return {"groups": groups, "time": time, "mode": mode, "bookmarks": bookmarks,
            "fasten": r.boolean(), "showMarkers": r.boolean()}


def dump(data):
    r = Reader(data)
    fmt = r.bytes_().decode("latin-1")
    model = read_envelope(r, {"OscillographModel": read_model})
    return {"format": fmt, "model": model}


def write_envelope(w, name, obj, body):
    if obj is None:
        w.bytes_(b"NullObject")
        return
    w.bytes_(name.encode("latin-1"))
    w.u16(1)
    body(w, obj)


def write_parameter_graph(w, g):
    w.raw_u32(g["gid"])
    w.out += bytes.fromhex(g["event"])
    w.boolean(g["visible"])
    w.u8(g["color"][0])
    for v in g["color"][1:]:
        w.u16(v)
    w.i32(g["offset"])
    w.u32(g["nameMode"])
    w.string(g["name"])
    w.boolean(g["showVertex"])
    w.i32(len(g["hotLabels"]))
    for label in g["hotLabels"]:
        w.out += bytes.fromhex(label["event"])
        w.double(label["offset"][0])
        w.double(label["offset"][1])
        w.boolean(label["flag"])
        w.raw_time(label["created"])


def write_graph(w, g):
    if g["class"] in PARAMETER_GRAPH_CLASSES:
        write_parameter_graph(w, g)
        return
    w.string(g["caption"])
    w.u8(g["color"][0])
    for v in g["color"][1:]:
        w.u16(v)


def write_group(w, g):
    w.i32(len(g["graphs"]))
    for graph in g["graphs"]:
        write_envelope(w, graph["class"] if graph else "", graph, write_graph)
    w.i64(g["scale"])
    w.i32(g["marker"][0])
    w.i32(g["marker"][1])
    w.u32(len(g["markers"]))
    for x in g["markers"]:
        w.i32(x)
    w.boolean(g["expanded"])
    w.i32(g["height"])


def write_model(w, m):
    w.i32(len(m["groups"]))
    for g in m["groups"]:
        write_envelope(w, "Group", g, write_group)
    w.raw_time(m["time"])
    w.u32(m["mode"])
    w.i32(len(m["bookmarks"]))
    for b in m["bookmarks"]:
        w.string(b["comment"])
        w.raw_time(b["time"])
    w.boolean(m["fasten"])
    w.boolean(m["showMarkers"])


def write(doc):
    w = Writer()
    w.bytes_(doc["format"].encode("latin-1"))
    write_envelope(w, "OscillographModel", doc["model"], write_model)
    return bytes(w.out)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "dump":
        with open(sys.argv[2], "rb") as f:
            data = f.read()
        try:
            print(json.dumps(dump(data), ensure_ascii=False, sort_keys=True))
        except Damaged as e:
            print("damaged: %s" % e, file=sys.stderr)
            return 2
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        with open(sys.argv[2], encoding="utf-8") as f:
            doc = json.load(f)
        with open(sys.argv[3], "wb") as f:
            f.write(write(doc))
        return 0
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
