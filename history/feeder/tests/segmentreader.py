#!/usr/bin/python3
"""Reads the storage segment files of the history controller, written from the format alone.

usage: segmentreader.py FOLDER
Prints one line per record of every ".Memory" file in ascending order of the hexadecimal names:
"desc <gid> <name>" for a vault description, "train <gid> <events>" for a train. Exits 3 when a
header or record is damaged.
"""
import os
import struct
import sys


def main(folder):
    names = [n for n in os.listdir(folder) if n.endswith(".Memory")]
    names.sort(key=lambda n: int(n.split(".")[0], 16))
    for name in names:
        data = open(os.path.join(folder, name), "rb").read()
        read, write, end, size, rnd, closed = struct.unpack_from("<6I", data, 0)
        if size != len(data) or not (24 <= read <= size and 24 <= write <= size and end <= size):
            return 3
        pos, stop = read, (write if not rnd else end)
        while pos < stop:
            length, kind = struct.unpack_from("<2I", data, pos)
            if length < 8 or pos + length > size:
                return 3
            if kind == 1 and length == 72:
                gid = struct.unpack_from("<I", data, pos + 8)[0]
                label = data[pos + 16:pos + 56].split(b"\0")[0].decode("cp1251")
                print("desc %d %s" % (gid, label))
            elif kind == 2:
                gid, prefix = struct.unpack_from("<2I", data, pos + 8)
                events = prefix & 0xFFFF
                if 16 + 14 * events != length:
                    return 3
                print("train %d %d" % (gid, events))
            else:
                return 3
            pos += length
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
