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
import socket
import struct
import sys
import threading
import time

REQUEST = re.compile(rb"^([^:,]+):(\d+):(\d+),(\d+),(\d+),(\d+),(\d+)$")


def answer(block, first, length, duration=7):
    data = bytes(block[first:first + length])
    return struct.pack("<HHqHH", 16 + len(data), 0, duration, first, len(data)) + data


def serve(conn, args, log):
    conn.settimeout(10)
    request = b""
    while not REQUEST.match(request):
        chunk = conn.recv(256)
        if not chunk:
            return
        request += chunk
        if len(request) > 512:
            return
    with open(log, "ab") as f:
        f.write(request + b"\n")
    m = REQUEST.match(request)
    first, length, period = int(m.group(5)), int(m.group(6)), int(m.group(7))
    mode = args["mode"]
    if mode == "silent":
        conn.settimeout(None)
        while conn.recv(256):
            pass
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
        if args["join"]:
            conn.sendall(one + one)
        elif args["split"]:
            for i in range(len(one)):
                conn.sendall(one[i:i + 1])
                time.sleep(0.002)
        else:
            conn.sendall(one)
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
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(8)
    while True:
        conn, _ = server.accept()

        def run(c=conn):
            try:
                serve(c, args, log)
            except OSError:
                pass
            finally:
                c.close()
        threading.Thread(target=run, daemon=True).start()


if __name__ == "__main__":
    main()
