#!/usr/bin/python3
"""Reads the station entry messages a test wrote (one file each) with struct, as an independent
reader, and checks every field; exits non-zero with the reason on the first difference."""
import struct
import sys

folder = sys.argv[1]


def read(name):
    with open(f"{folder}/{name}", "rb") as f:
        return f.read()


def check(name, fmt, expected):
    data = read(name)
    size = struct.calcsize(fmt)
    if len(data) != size:
        sys.exit(f"{name}: {len(data)} bytes, expected {size}")
    got = struct.unpack(fmt, data)
    for i, (g, e) in enumerate(zip(got, expected)):
        if e is not None and g != e:
            sys.exit(f"{name}: field {i} is {g!r}, expected {e!r}")


check("registration", "<BBqBI80sI", (7, 0, 123456789, 0, 1000, b"instance".ljust(80, b"\0"), 7))
check("end", "<BBqB", (7, 0, 123456789, 2))
check("query", "<BBqqI", (255, 1, -5, 2500000, 300))
check("correction", "<BBqI", (7, 2, -250, 7))
check("permission", "<BBBIII60s20s60s20sI",
      (7, 3, 1, 7, 1007, 1001, b"Station".ljust(60, b"\0"), None, b'/prj="serverconfig"'.ljust(60, b"\0"), None, 7))
check("refusal", "<BBB4s", (7, 3, 0, None))
check("session", "<BBI", (7, 4, 7))
print("ok")
