#!/usr/bin/python3
"""A Modbus TCP slave that misbehaves, one way per run, for the driver's tests.
usage: hostile_slave.py PORT MODE
MODE: count (an answer with the wrong byte count), exception (exception 2 to every request),
      unit (the answer comes from another unit id), garbage (random bytes), half (half an answer,
      then nothing), silence (never answers), tid (a wrong transaction id); counted (register or
      coil i holds 1000 + i or i % 2, each request noted as "function address count" in the file
      LOG), single (the same, but a read of more than two items gets exception 2), late (as
      counted, but the first request of each connection is answered only when the next request
      comes, that is once the master has given up waiting for it, however slow the machine).
usage for counted and single: hostile_slave.py PORT MODE LOG
"""
import os
import socket
import struct
import sys
import threading


def answer(mode, request):
    tid, pid, length, unit, function = struct.unpack(">HHHBB", request[:8])
    address, count = struct.unpack(">HH", request[8:12])
    if mode == "silence":
        return b""
    if mode == "garbage":
        return os.urandom(17)
    if mode == "exception" or (mode == "single" and count > 2):
        return struct.pack(">HHHBBB", tid, 0, 3, unit, function | 0x80, 2)
    if mode in ("counted", "single", "late"):
        if function in (1, 2):
            bits = [(address + i) % 2 for i in range(count)]
            packed = bytes(sum(b << k for k, b in enumerate(bits[j:j + 8])) for j in range(0, count, 8))
            body = bytes([len(packed)]) + packed
        else:
            body = bytes([count * 2]) + b"".join(struct.pack(">H", (1000 + address + i) & 0xFFFF) for i in range(count))
        return struct.pack(">HHHBB", tid, 0, len(body) + 2, unit, function) + body
    if function in (1, 2):
        body = bytes([(count + 7) // 8]) + bytes((count + 7) // 8)
    else:
        body = bytes([count * 2]) + bytes(count * 2)
    if mode == "count":
        body = bytes([body[0] + 2]) + body[1:] + b"\x00\x00"
    if mode == "unit":
        unit = (unit + 1) % 256
    if mode == "tid":
        tid = (tid + 7) % 65536
    frame = struct.pack(">HHHBB", tid, 0, len(body) + 2, unit, function) + body
    if mode == "half":
        return frame[: len(frame) // 2]
    return frame


def serve(connection, mode):
    first = True
    held = b""
    with connection:
        while True:
            request = connection.recv(260)
            if not request:
                return
            if len(request) >= 12:
                if LOG:
                    function = request[7]
                    address, count = struct.unpack(">HH", request[8:12])
                    with open(LOG, "a") as log:
                        log.write(f"{function} {address} {count}\n")
                reply = answer(mode, request)
                if mode == "late" and first:
                    first = False
                    held = reply
                    continue
                first = False
                if held:
                    connection.sendall(held)
                    held = b""
                if reply:
                    connection.sendall(reply)


LOG = None


def main():
    global LOG
    port, mode = int(sys.argv[1]), sys.argv[2]
    LOG = sys.argv[3] if len(sys.argv) > 3 else None
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, mode), daemon=True).start()


if __name__ == "__main__":
    main()
