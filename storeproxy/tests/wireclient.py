#!/usr/bin/python3
"""A UDP client of a storage proxy, written from the record and datagram tables of StoreWire's
header (platform/storewire/storewire.h), independent of the C++ code.

    wireclient.py walk --port P --gid G [--bind ADDR]
        Reads every segment of the vault of parameter id G (registrator low 16 bits, parameter
        high 16 bits) as a reader does: the first segment, then each next one, until the storage
        has none. Prints "event <time> <value> <state>" per event, then "segments <n>".
    wireclient.py get --port P --gid G --want T [--next] [--id N] [--bind ADDR] [--timeout S]
        One request; prints "answer <result> <key time> <count>" and the events, or "none".
    wireclient.py hostile --port P --kind KIND [--bind ADDR] [--count N]
        Sends datagrams the proxy must drop: truncated, oversized, badkind, badmagic, flood
        (fragments of answers nobody asked for), stranger (a valid request, expected to go
        unanswered when ADDR is not an allowed peer). Prints "sent <n>"; for stranger also
        "answered" or "unanswered".
"""
import argparse
import random
import socket
import struct
import sys

MAGIC = 0x72577453  # "StWr"
VERSION = 1
HEADER = struct.Struct("<IBBHHHI")          # magic, version, kind, index, count, payload, request
GET_SEGMENT = struct.Struct("<IIqIIqIIqIIII")  # 64 bytes
ANSWER = struct.Struct("<IIiIqqIIqqIIII8x")    # 80 bytes, the train slot zero on the wire
EVENT = struct.Struct("<qIH")
KIND_GET_SEGMENT = 3
KIND_ANSWER = 4
MAX_DATAGRAM = 1200

assert HEADER.size == 16 and GET_SEGMENT.size == 64 and ANSWER.size == 80 and EVENT.size == 14


def datagram(kind, request, payload, index=0, count=1):
    return HEADER.pack(MAGIC, VERSION, kind, index, count, len(payload), request) + payload


def segment_request(gid, want, nxt, request):
    return GET_SEGMENT.pack(gid, 1 if nxt else 0, want, 0, 0, 0, 0, 0, 0, 0, 0, 0, request)


def ask(sock, address, gid, want, nxt, request, timeout):
    """Sends one request; answers (fields, events) or None."""
    sock.sendto(datagram(KIND_GET_SEGMENT, request, segment_request(gid, want, nxt, request)), address)
    sock.settimeout(timeout)
    fragments = {}
    total = None
    while total is None or len(fragments) < total:
        try:
            data, _ = sock.recvfrom(65536)
        except socket.timeout:
            return None
        if len(data) < HEADER.size or len(data) > MAX_DATAGRAM:
            continue
        magic, version, kind, index, count, size, rid = HEADER.unpack_from(data, 0)
        if magic != MAGIC or version != VERSION or kind != KIND_ANSWER or rid != request:
            continue
        if size != len(data) - HEADER.size or index >= count:
            continue
        total = count
        fragments[index] = data[HEADER.size:]
    whole = b"".join(fragments[i] for i in range(total))
    fields = ANSWER.unpack_from(whole, 0)
    n = fields[11]
    if len(whole) != ANSWER.size + n * EVENT.size:
        raise ValueError("answer of %d bytes says %d events" % (len(whole), n))
    events = [EVENT.unpack_from(whole, ANSWER.size + i * EVENT.size) for i in range(n)]
    return fields, events


def open_socket(bind):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((bind, 0))
    return sock


def walk(args):
    sock = open_socket(args.bind)
    address = ("127.0.0.1", args.port)
    want, nxt, request, segments = 1, False, 100, 0
    seen = set()
    while True:
        request += 1
        got = None
        for _ in range(3):
            got = ask(sock, address, args.gid, want, nxt, request, args.timeout)
            if got is not None:
                break
        if got is None:
            print("timeout", flush=True)
            return 1
        fields, events = got
        result, key = fields[2], fields[5]
        if result != 1 or key in seen:
            break
        seen.add(key)
        segments += 1
        for t, v, s in events:
            print("event %d %d %d" % (t, v, s))
        want, nxt = key, True
    print("segments %d" % segments, flush=True)
    return 0


def get(args):
    sock = open_socket(args.bind)
    got = ask(sock, ("127.0.0.1", args.port), args.gid, args.want, args.next, args.id, args.timeout)
    if got is None:
        print("none")
        return 0
    fields, events = got
    print("answer %d %d %d" % (fields[2], fields[5], fields[11]))
    for t, v, s in events:
        print("event %d %d %d" % (t, v, s))
    return 0


def hostile(args):
    sock = open_socket(args.bind)
    address = ("127.0.0.1", args.port)
    good = datagram(KIND_GET_SEGMENT, 7, segment_request(args.gid, 1, False, 7))
    sent = 0
    if args.kind == "truncated":
        for n in (0, 3, 15, 20, 79):
            sock.sendto(good[:n] if n else b"", address)
            sent += 1
    elif args.kind == "oversized":
        for n in (1201, 1500, 9000):
            sock.sendto(bytes(random.getrandbits(8) for _ in range(n)), address)
            sent += 1
    elif args.kind == "badkind":
        for kind in (0, 8, 9, 200, 255):
            sock.sendto(HEADER.pack(MAGIC, VERSION, kind, 0, 1, 4, 1) + b"\0\0\0\0", address)
            sent += 1
    elif args.kind == "badmagic":
        sock.sendto(b"XXXX" + good[4:], address)
        sock.sendto(good[:4] + b"\x02" + good[5:], address)
        sent += 2
    elif args.kind == "flood":
        for i in range(args.count):
            payload = bytes(random.getrandbits(8) for _ in range(1184))
            sock.sendto(datagram(KIND_ANSWER, random.getrandbits(32), payload, 0, 60), address)
            sent += 1
    elif args.kind == "stranger":
        sock.sendto(good, address)
        sent += 1
        sock.settimeout(1.5)
        try:
            sock.recvfrom(65536)
            print("answered")
        except socket.timeout:
            print("unanswered")
    else:
        print("unknown kind", file=sys.stderr)
        return 2
    print("sent %d" % sent, flush=True)
    return 0


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("command", choices=("walk", "get", "hostile"))
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--gid", type=int, default=0x00010001)
    p.add_argument("--want", type=int, default=1)
    p.add_argument("--next", action="store_true")
    p.add_argument("--id", type=int, default=1)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--kind", default="truncated")
    p.add_argument("--count", type=int, default=300)
    p.add_argument("--timeout", type=float, default=5.0)
    args = p.parse_args(argv[1:])
    return {"walk": walk, "get": get, "hostile": hostile}[args.command](args)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
