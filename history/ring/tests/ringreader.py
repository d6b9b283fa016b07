#!/usr/bin/python3
"""An independent reader of the event ring (the shared format of the history controller and the
long-term storage), written from the format's description alone: mmap, struct and zlib.

usage: ringreader.py FOLDER PROJECT RUNTIME_DIR OUT [--idle S] [--check]

Takes records from the ".rbm" files of FOLDER in ascending name order, under the ring mutex (an
exclusive flock on RUNTIME_DIR/owners/<name of PROJECT>), appends each message's block 1 and the
hex of block 2 as one line to OUT (handed to the system before rc moves past the record: the
tests kill processes, not the machine, so what the system holds survives a killed reader), and
deletes a given-up file with its logs once it has been read to its end. Ends after S seconds
without a record (default: never). A header that fails the checks ends the reader with status 3;
a bad record is retried 3 times, then skipped and reported on stderr.
"""
import fcntl
import mmap
import os
import struct
import sys
import time
import zlib

HEADER = struct.Struct("<6s2sIIIIIIB3sI")
assert HEADER.size == 40
SAFE = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")


def object_file_name(name: bytes) -> str:
    out = []
    for i, b in enumerate(name):
        if b in SAFE and not (i == 0 and b == ord(".")):
            out.append(chr(b))
        else:
            out.append("%%%02X" % b)
    return "".join(out)


class Lock:
    def __init__(self, runtime, project):
        folder = os.path.join(runtime, "owners")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.fd = os.open(os.path.join(folder, object_file_name(project)), os.O_RDWR | os.O_CREAT, 0o600)

    def __enter__(self):
        fcntl.flock(self.fd, fcntl.LOCK_EX)

    def __exit__(self, *exc):
        fcntl.flock(self.fd, fcntl.LOCK_UN)


def sane(h, size):
    magic, res1, _mutex, fsize, doff, end, wc, rc, rnd, res2, nxt = h
    return (magic == b"NRVDRB" and doff == 40 and fsize == size and end == fsize - 40 and wc < end
            and rc <= end and rnd in (0, 1) and nxt <= end)


def parse(message):
    """Block 1 and block 2 of a message, or None when it is damaged."""
    if len(message) < 36:
        return None
    if struct.unpack_from("<I", message, 0)[0] != zlib.crc32(message[4:36]) & 0xFFFFFFFF:
        return None
    pos, blocks = 4, []
    for _ in range(3):
        if pos + 4 > len(message):
            return None
        (n,) = struct.unpack_from("<I", message, pos)
        pos += 4
        if pos + n > len(message):
            return None
        blocks.append(message[pos:pos + n])
        pos += n
    if pos != len(message):
        return None
    b1, b2 = blocks[0], blocks[1]
    try:
        fields = dict(kv.split("=", 1) for kv in b1.decode("ascii").split("&"))
    except ValueError:
        return None
    if fields.get("cmd") != "write" or int(fields.get("szstream", -1)) != len(b2) or len(b2) % 14:
        return None
    return b1, b2


class File:
    def __init__(self, path):
        self.path = path
        self.fd = os.open(path, os.O_RDWR)
        size = os.fstat(self.fd).st_size
        self.map = mmap.mmap(self.fd, size) if size else None
        self.size = size

    def close(self):
        if self.map:
            self.map.close()
        os.close(self.fd)

    def header(self):
        return HEADER.unpack_from(self.map, 0)

    def u32(self, off):
        return struct.unpack_from("<I", self.map, off)[0]

    def put(self, off, value):
        """Stores a 32-bit header word in one aligned store.

        The writer reads the cursors whenever it holds the mutex, also right after this process
        was killed in the middle of a store, so the word must go from its old value to its new
        one with nothing in between. struct.pack_into clears the field before it fills it in: a
        reader killed between the two left rc at 0, and the next reader took the second half of
        a wrapped record for a length word."""
        assert off % 4 == 0
        if sys.byteorder != "little":
            value = int.from_bytes(value.to_bytes(4, "little"), sys.byteorder)
        with memoryview(self.map) as view, view[off:off + 4] as field, field.cast("I") as word:
            word[0] = value


def run(folder, project, runtime, out_path, idle, check):
    lock = Lock(runtime, project.encode("cp1251"))
    out = open(out_path, "ab")
    last_record = time.monotonic()
    retries = 0
    cur = None
    while True:
        names = sorted(n for n in os.listdir(folder) if n.endswith(".rbm")) if os.path.isdir(folder) else []
        if not names:
            if idle is not None and time.monotonic() - last_record > idle:
                return 0
            time.sleep(0.01)
            continue
        path = os.path.join(folder, names[0])
        if cur is None or cur.path != path:
            if cur is not None:
                cur.close()
            cur = File(path)
        f = cur
        if f.map is None or f.size < 40:
            # a file being made right now
            cur.close()
            cur = None
            time.sleep(0.01)
            continue
        if True:
            with lock:
                h = f.header()
                if not sane(h, f.size):
                    sys.stderr.write("damaged ring file %s\n" % f.path)
                    return 3
                _, _, _, _, _, E, wc, rc, rnd, _, nxt = h
                done = None
                if wc == rc and not rnd:
                    if nxt and rc == (0 if nxt == E else nxt):
                        done = True
                    else:
                        done = False
                elif E - rc <= 4:
                    f.map[32] = 0  # round flag first, then rc
                    f.put(28, 0)
                    continue
                if done is None:
                    n = f.u32(40 + rc)
                    if n == 0 or n > f.size or n + 4 > E:
                        record = None
                    elif rc + 4 + n <= E:
                        record = bytes(f.map[40 + rc + 4:40 + rc + 4 + n])
                        new_rc, wraps = rc + 4 + n, False
                        if new_rc == E:
                            new_rc, wraps = 0, True
                    else:
                        first = E - rc - 4
                        record = bytes(f.map[40 + rc + 4:40 + E]) + bytes(f.map[40:40 + n - first])
                        new_rc, wraps = n - first, True
                    parsed = parse(record) if record is not None else None
                    if parsed is None:
                        retries += 1
                        if retries <= 3 or record is None:
                            if record is None and retries > 3:
                                sys.stderr.write("unreadable record length in %s at %d\n" % (f.path, rc))
                                return 4
                            time.sleep(0.01)
                            continue
                        sys.stderr.write("bad record skipped in %s at %d\n" % (f.path, rc))
                        if check:
                            return 5
                    else:
                        b1, b2 = parsed
                        out.write(b1 + b" " + b2.hex().encode() + b"\n")
                        out.flush()
                    retries = 0
                    if wraps:
                        f.map[32] = 0
                    f.put(28, new_rc)
                    last_record = time.monotonic()
                    continue
            if done:
                cur.close()
                cur = None
                for suffix in ("", ".wlog", ".wlog.1"):
                    try:
                        os.unlink(os.path.join(folder, names[0]) + suffix)
                    except FileNotFoundError:
                        pass
                continue
            if idle is not None and time.monotonic() - last_record > idle:
                return 0
            time.sleep(0.005)


def main():
    args = sys.argv[1:]
    idle = None
    check = False
    if "--idle" in args:
        i = args.index("--idle")
        idle = float(args[i + 1])
        del args[i:i + 2]
    if "--check" in args:
        args.remove("--check")
        check = True
    folder, project, runtime, out = args
    sys.exit(run(folder, project, runtime, out, idle, check))


if __name__ == "__main__":
    main()
