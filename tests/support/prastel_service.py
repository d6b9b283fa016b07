#!/usr/bin/python3
"""A stand-in of the Prastel service for the tests: listens on a loopback port; for each
connection reads the request text ("plc:rack:slot,db,first,length,period"), appends it as a line
to the log file, then answers as the mode says:
  serve   an answer with the block's bytes of the requested range every period
          (--split: each answer written one byte at a time; --join: two answers in one write)
  silent  never answers
  raw     writes the hex chunks given after --raw (0.1 s apart), then holds the connection
  halfclose  writes half a header and closes
The block image is byte i = (i + --seed) & 0xFF unless --block HEX gives it.
usage: prastel_service.py PORT LOG MODE [--split] [--join] [--seed N] [--block HEX] [--raw HEX...]
"""
import re
import struct
import sys
import time

import requestpeer

REQUEST = re.compile(rb"^([^:,]+):(\d+):(\d+),(\d+),(\d+),(\d+),(\d+)$")


def answer(block, first, length, duration=7):
    data = bytes(block[first:first + length])
    return struct.pack("<HHqHH", 16 + len(data), 0, duration, first, len(data)) + data


def serve(conn, args, log):
    request = requestpeer.read_request(conn, REQUEST, log)
    if request is None:
        return
    m = REQUEST.match(request)
    first, length, period = int(m.group(5)), int(m.group(6)), int(m.group(7))
    mode = args["mode"]
    if mode == "silent":
        requestpeer.stay_silent(conn)
        return
    if mode == "halfclose":
        conn.sendall(answer(args["block"], first, length)[:8])
        return
    if mode == "raw":
        for chunk in args["raw"]:
            conn.sendall(bytes.fromhex(chunk))
            time.sleep(0.1)
        time.sleep(30)
        return
    while True:
        one = answer(args["block"], first, length)
        requestpeer.send_frame(conn, one, args)
        time.sleep(max(period, 10) / 1000.0)


def main():
    port, log, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rest = sys.argv[4:]
    args = {"mode": mode, "split": "--split" in rest, "join": "--join" in rest, "raw": []}
    seed = int(rest[rest.index("--seed") + 1]) if "--seed" in rest else 0
    args["block"] = bytearray((i + seed) & 0xFF for i in range(65536))
    if "--block" in rest:
        given = bytes.fromhex(rest[rest.index("--block") + 1])
        args["block"][:len(given)] = given
    if "--raw" in rest:
        args["raw"] = rest[rest.index("--raw") + 1:]
    requestpeer.serve_forever(port, serve, args, log)


if __name__ == "__main__":
    main()
