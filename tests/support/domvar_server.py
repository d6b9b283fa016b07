#!/usr/bin/python3
"""A stand-in of the Domvar process server for the tests: listens on a loopback port; for each
connection reads the request text ("controller,block"), appends it as a line to the log file,
then answers as the mode says:
  serve   a frame (offset, length, data; little-endian) of the block every 0.1 s
          (--split: each frame written one byte at a time; --join: two frames in one write)
  silent  never answers
  raw     waits --delay seconds, writes the hex chunks after --raw (0.1 s apart), then holds
The block image is byte i = (i + --seed) & 0xFF; --frame OFFSET LENGTH chooses the frame (0 8).
usage: domvar_server.py PORT LOG MODE [--split] [--join] [--seed N] [--frame O L] [--delay S] [--raw HEX...]
"""
import re
import struct
import sys
import time

import requestpeer

REQUEST = re.compile(rb"^[^,]+,\d+$")


def frame(seed, offset, length):
    return struct.pack("<HH", offset, length) + bytes((i + seed) & 0xFF for i in range(offset, offset + length))


def serve(conn, args, log):
    request = requestpeer.read_request(conn, REQUEST, log)
    if request is None:
        return
    mode = args["mode"]
    if mode == "silent":
        requestpeer.stay_silent(conn)
        return
    if mode == "raw":
        time.sleep(args["delay"])
        for chunk in args["raw"]:
            conn.sendall(bytes.fromhex(chunk))
            time.sleep(0.1)
        time.sleep(60)
        return
    while True:
        one = frame(args["seed"], *args["frame"])
        requestpeer.send_frame(conn, one, args)
        time.sleep(0.1)


def main():
    port, log, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rest = sys.argv[4:]
    args = {"mode": mode, "split": "--split" in rest, "join": "--join" in rest, "raw": [], "delay": 0.0,
            "seed": int(rest[rest.index("--seed") + 1]) if "--seed" in rest else 0, "frame": (0, 8)}
    if "--frame" in rest:
        i = rest.index("--frame")
        args["frame"] = (int(rest[i + 1]), int(rest[i + 2]))
    if "--delay" in rest:
        args["delay"] = float(rest[rest.index("--delay") + 1])
    if "--raw" in rest:
        args["raw"] = rest[rest.index("--raw") + 1:]
    requestpeer.serve_forever(port, serve, args, log)


if __name__ == "__main__":
    main()
