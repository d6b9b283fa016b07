#!/usr/bin/python3
"""An independent writer of the history controller's event ring, for lgst's tests.

Written from the ring's format alone (mmap, struct, zlib.crc32): datastream files
"<folder>/<yyyyMMddhhmmss>.rbm" with a 40-byte header (magic "NRVDRB", file size, data offset 40,
end, wc, rc, round byte at 32, next) and records u32 L + body (CRC-32 of body bytes 4..35, three
length-prefixed parts). wc moves only after a record's bytes (and the round flag) are written; a
record ending exactly at end sets wc to 0 and round; with 4 bytes or fewer left the record starts
at 0; a record fits only when 4 + L <= end; a full lap (wc == rc with round) is allowed. The
writer takes the project's named mutex (an exclusive flock on its owner file) around each change
of the header, and sets no event: the reader polls.

Usage: ringwrite.py PLAN.json, a list of operations:
  {"op": "file", "name": "20260101000000", "size": 4096}   start a file (size of the whole file)
  {"op": "open", "name": "20260101000000"}                 go on writing an existing file
  {"op": "write", "gid": 131077, "records": [[ticks, value_bits, state], ...],
   "gid_text": "...", "bad": "crc|parts|short|szstream"}   append one record (waits for room)
  {"op": "raw", "at": 12, "hex": "00ff"}                    write bytes into the data area
  {"op": "set", "field": "wc|rc|round|next", "value": 5}    write a header word
  {"op": "giveup"}                                          next = wc (end when wc is 0)
  {"op": "drain", "timeout": 30}                            wait until rc == wc and round clear
  {"op": "sleep", "seconds": 0.2}
  {"op": "write", ..., "rules": "format", "move": "20260101000001", "move_size": 4096}
      append one record by the format's own rules instead of ours, so that every state the format
      allows is left: a record ending exactly at end is written whole while the reader is behind
      in the same lap and leaves wc at end; with 4 bytes or fewer before end wc goes to 0 at once,
      before the room test; a split needs its second part + 4 below rc. Without room the file is
      given up (next = wc, end when wc is 0) and the record goes into the new file "move".
Prints one JSON line per file made and the final state.
"""
import fcntl
import json
import mmap
import os
import struct
import sys
import time
import zlib

HEADER = 40


def object_file_name(name):
    out = []
    for i, b in enumerate(name.encode("cp1251")):
        c = chr(b)
        if (c.isascii() and (c.isalnum() or c in "._-")) and not (i == 0 and c == "."):
            out.append(c)
        else:
            out.append("%%%02X" % b)
    return "".join(out)


class Ring:
    def __init__(self, folder, project, runtime):
        self.folder = folder
        self.project = project
        self.owner = os.path.join(runtime, "owners", object_file_name(project))
        self.mm = None
        self.fd = None
        self.path = None
        os.makedirs(folder, exist_ok=True)
        os.makedirs(os.path.dirname(self.owner), mode=0o700, exist_ok=True)

    # The named mutex: held while the header changes.
    def lock(self):
        fd = os.open(self.owner, os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(fd, fcntl.LOCK_EX)
        return fd

    def unlock(self, fd):
        fcntl.flock(fd, fcntl.LOCK_UN)
        os.close(fd)

    def word(self, off):
        return struct.unpack_from("<I", self.mm, off)[0]

    def set_word(self, off, v):
        struct.pack_into("<I", self.mm, off, v & 0xFFFFFFFF)

    @property
    def end(self):
        return self.word(20)

    def new_file(self, name, size):
        self.path = os.path.join(self.folder, name + ".rbm")
        fd = os.open(self.path + ".tmp", os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o600)
        os.ftruncate(fd, size)
        mm = mmap.mmap(fd, size)
        mm[0:6] = b"NRVDRB"
        struct.pack_into("<IIII", mm, 12, size, HEADER, size - HEADER, 0)
        mm.flush()
        os.rename(self.path + ".tmp", self.path)
        open(self.path + ".wlog", "w").write("created\n")
        if self.mm is not None:
            self.mm.close()
            os.close(self.fd)
        self.mm, self.fd = mm, fd

    def open_file(self, name):
        self.path = os.path.join(self.folder, name + ".rbm")
        fd = os.open(self.path, os.O_RDWR)
        mm = mmap.mmap(fd, os.fstat(fd).st_size)
        if self.mm is not None:
            self.mm.close()
            os.close(self.fd)
        self.mm, self.fd = mm, fd

    def free(self):
        wc, rc, rnd = self.word(24), self.word(28), self.mm[32]
        if rnd:
            return rc - wc if rc >= wc else 0
        return self.end - wc + rc if wc >= rc else 0

    def append(self, body, timeout=60.0):
        end = self.end
        total = 4 + len(body)
        if total > end:
            raise SystemExit("record of %d bytes can never fit" % total)
        deadline = time.time() + timeout
        while True:
            fd = self.lock()
            wc, rnd = self.word(24), self.mm[32]
            skip = end - wc if end - wc <= 4 else 0
            if skip and rnd:
                room = False
            else:
                room = self.free() - skip >= total
            if room:
                p = 0 if skip else wc
                frame = struct.pack("<I", len(body)) + body
                first = min(len(frame), end - p)
                self.mm[HEADER + p:HEADER + p + first] = frame[:first]
                if first < len(frame):
                    self.mm[HEADER:HEADER + len(frame) - first] = frame[first:]
                after = p + total
                wrapped = bool(skip) or after >= end
                if wrapped:
                    self.mm[32] = 1
                self.set_word(24, after - end if after >= end else after)
                self.unlock(fd)
                return
            self.unlock(fd)
            if time.time() > deadline:
                raise SystemExit("ring full for %.0f s" % timeout)
            time.sleep(0.01)

    # The format's writer. Answers False when the record needs a new file (then, with 4 bytes or
    # fewer before end, wc has already gone to 0, as that writer leaves it).
    def append_format(self, body):
        end = self.end
        n = len(body)
        frame = struct.pack("<I", n) + body
        fd = self.lock()
        try:
            wc, rc, rnd = self.word(24), self.word(28), self.mm[32]
            need = wc + 4 + n
            if wc > rc:
                if need <= end:
                    self.mm[HEADER + wc:HEADER + need] = frame
                    self.set_word(24, need)
                    return True
                return self._split(frame, wc, rc, end)
            if rnd:
                if need < rc:
                    self.mm[HEADER + wc:HEADER + need] = frame
                    self.set_word(24, need)
                    return True
                return False
            if need < end:
                self.mm[HEADER + wc:HEADER + need] = frame
                self.set_word(24, need)
                return True
            return self._split(frame, wc, rc, end)
        finally:
            self.unlock(fd)

    def _split(self, frame, wc, rc, end):
        tail = end - wc
        n = len(frame) - 4
        if tail <= 4:
            self.set_word(24, 0)
            if not n + 4 < rc:
                return False
            self.mm[HEADER:HEADER + len(frame)] = frame
            self.mm[32] = 1
            self.set_word(24, len(frame))
            return True
        first = tail - 4
        second = n - first
        if not second + 4 < rc:
            return False
        self.mm[HEADER + wc:HEADER + end] = frame[:tail]
        self.mm[HEADER:HEADER + second] = frame[tail:]
        self.set_word(24, 0)
        self.mm[32] = 1
        self.set_word(24, second)
        return True

    def give_up(self):
        fd = self.lock()
        wc = self.word(24)
        self.set_word(36, wc if wc else self.end)
        self.unlock(fd)

    def drained(self):
        return self.word(28) == self.word(24) and self.mm[32] == 0


def body_of(op):
    records = b"".join(struct.pack("<qIH", int(t), int(v) & 0xFFFFFFFF, int(s) & 0xFFFF) for t, v, s in op["records"])
    gid = op.get("gid_text", str(op.get("gid", 0)))
    szstream = len(records) + (14 if op.get("bad") == "szstream" else 0)
    first = ("cmd=write&gid=%s&szstream=%d" % (gid, szstream)).encode()
    parts = struct.pack("<I", len(first)) + first + struct.pack("<I", len(records)) + records + struct.pack("<I", 0)
    bad = op.get("bad")
    if bad == "parts":
        parts = struct.pack("<I", 100000) + parts[4:]
    if bad == "short":
        parts = parts[:20]
    crc = zlib.crc32(parts[:32].ljust(32, b"\0")) & 0xFFFFFFFF
    if bad == "crc":
        crc ^= 0x5A5A5A5A
    return struct.pack("<I", crc) + parts


def scan(folder):
    """The time of the first record not yet acknowledged (at rc of the oldest file with unread
    records), or null when every record written is acknowledged."""
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".rbm")):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if len(data) < HEADER or data[:6] != b"NRVDRB":
            continue
        end, wc, rc = struct.unpack_from("<III", data, 20)
        rnd = data[32]
        if rc == wc and not rnd:
            continue
        p = 0 if end - rc <= 4 else rc
        area = data[HEADER:HEADER + end]
        ring = area[p:] + area[:p]
        length = struct.unpack_from("<I", ring, 0)[0]
        body = ring[4:4 + length]
        a = struct.unpack_from("<I", body, 4)[0]
        t = struct.unpack_from("<q", body, 12 + a)[0]
        return {"first_unacked_time": str(t), "file": name}
    return {"first_unacked_time": None}


def main():
    if sys.argv[1] == "--scan":
        print(json.dumps(scan(sys.argv[2])))
        return
    plan = json.load(open(sys.argv[1]))
    ring = Ring(plan["folder"], plan["project"], plan["runtime"])
    for op in plan["ops"]:
        kind = op["op"]
        if kind == "file":
            ring.new_file(op["name"], op["size"])
        elif kind == "open":
            ring.open_file(op["name"])
        elif kind == "write" and op.get("rules") == "format":
            if not ring.append_format(body_of(op)):
                if not op.get("move"):
                    raise SystemExit("no room by the format's rules and no file to move to")
                ring.give_up()
                ring.new_file(op["move"], op["move_size"])
                if not ring.append_format(body_of(op)):
                    raise SystemExit("the record does not fit the new file")
        elif kind == "write":
            ring.append(body_of(op), op.get("timeout", 60.0))
        elif kind == "raw":
            data = bytes.fromhex(op["hex"])
            fd = ring.lock()
            ring.mm[HEADER + op["at"]:HEADER + op["at"] + len(data)] = data
            ring.unlock(fd)
        elif kind == "set":
            offsets = {"wc": 24, "rc": 28, "next": 36}
            fd = ring.lock()
            if op["field"] == "round":
                ring.mm[32] = op["value"]
            else:
                ring.set_word(offsets[op["field"]], op["value"])
            ring.unlock(fd)
        elif kind == "giveup":
            ring.give_up()
        elif kind == "drain":
            deadline = time.time() + op.get("timeout", 60)
            while not ring.drained():
                if time.time() > deadline:
                    raise SystemExit("not drained: rc %d wc %d round %d" % (ring.word(28), ring.word(24), ring.mm[32]))
                time.sleep(0.01)
        elif kind == "series":
            # count points of gid in records of `per` points (point i at time base + i s, value
            # i), a new file of `size` bytes every `file_every` records (the old one given up);
            # `progress` names a file that holds the number of points written so far.
            base, per, total = int(op["base"]), op["per"], op["count"]
            written, n = 0, 0
            while written < total:
                if n and op.get("file_every") and n % op["file_every"] == 0:
                    ring.give_up()
                    ring.new_file(op["prefix"] + "%06d" % (n // op["file_every"]), op["size"])
                k = min(per, total - written)
                body = body_of({"gid": op["gid"], "records": [[base + (written + j) * 10000000, written + j, 1] for j in range(k)]})
                ring.append(body, op.get("timeout", 120.0))
                written += k
                n += 1
                tmp = op["progress"] + ".tmp"
                with open(tmp, "w") as f:
                    f.write(str(written))
                os.replace(tmp, op["progress"])
        elif kind == "sleep":
            time.sleep(op["seconds"])
    if ring.mm is not None:
        print(json.dumps({"wc": ring.word(24), "rc": ring.word(28), "round": ring.mm[32], "next": ring.word(36)}))


if __name__ == "__main__":
    main()
