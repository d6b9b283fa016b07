#!/usr/bin/python3
"""An independent reader and writer of event vault files, written from their format tables.

    vaultfiles.py check FOLDER [--expect EVENTS] [--copy] [--allow-later] [--allow-extra] [--formats]
                             [--killed]
        Reads every file of the vault folder FOLDER: the index FOLDER.Index (or FOLDER.~Index)
        beside it, the segment files FOLDER/*.dat, the pool index FOLDER/zip/zip.index and the
        pools FOLDER/zip/*.zdt, checks each against its format, and prints a summary. With
        --expect, EVENTS is a text file of "time value state" lines: every one of them must be
        found exactly once among the segments and pools, and nothing else (with --allow-later,
        events after the last expected one may also be there, once each; with --allow-extra, any
        other event once; with --formats, the files' formats only, not whether a clean index
        names exactly the segment files; with --killed, the files as a process killed inside a
        zip leaves them: the pool it renamed in place before the index named it). Exit status 0
        when all holds, 1 with the reasons on stderr otherwise.

    vaultfiles.py hostile FOLDER KIND [ARG]
        Writes a damaged or hostile file of the kind KIND into the vault folder (see HOSTILE).

    vaultfiles.py events FOLDER
        Prints every event found (time value state), oldest first.

Formats (little-endian):
    event       14 bytes: time i64 (100-ns ticks since 1601), value u32, state u16
    segment     FOLDER/<first time, lower-case hex, no leading zeros>.dat: 1 to 4999 events, the
                first one's time equals the name
    index       FOLDER.Index: 12-byte records (start i64, state u32), ascending starts; the state's
                low 16 bits are the segment's event count; bit 16 unconfirmed (copy vaults)
    zip.index   FOLDER/zip/zip.index: 8-byte records (i64), non-zero, strictly ascending
    pool        FOLDER/zip/<day hex>.zdt: capacity u32, count u32, reserved u32, key i64, then
                capacity 16-byte slots (key i64, state u32, offset u32), used ones first in
                descending key order, then blobs: 12-byte header (key i64, state u32) and
                count events
"""
import os
import struct
import sys

DAY = 864000000000
MAX_EVENTS = 4999
EVENT = struct.Struct("<qIH")
KEY = struct.Struct("<qI")
POOL_HEADER = struct.Struct("<IIIq")
POOL_ENTRY = struct.Struct("<qII")


class Problems:
    def __init__(self):
        self.items = []

    def add(self, text):
        self.items.append(text)


def hex_name(t):
    return "%x" % (t & 0xFFFFFFFFFFFFFFFF)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def events_of(data):
    return [EVENT.unpack_from(data, i) for i in range(0, len(data), EVENT.size)]


def read_segments(folder, problems):
    segments = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or not name.endswith(".dat"):
            continue
        stem = name[:-4]
        try:
            key = int(stem, 16)
        except ValueError:
            problems.add("segment %s: name is not hexadecimal" % name)
            continue
        if stem != hex_name(key) or stem != stem.lower():
            problems.add("segment %s: name is not lower-case hex without leading zeros" % name)
        if key >= 1 << 63:
            key -= 1 << 64
        data = read(path)
        if len(data) % EVENT.size:
            problems.add("segment %s: size %d is not a multiple of 14" % (name, len(data)))
            continue
        n = len(data) // EVENT.size
        if n < 1 or n > MAX_EVENTS:
            problems.add("segment %s: %d events" % (name, n))
            continue
        evs = events_of(data)
        if evs[0][0] != key:
            problems.add("segment %s: first event time %d is not its key" % (name, evs[0][0]))
        segments[key] = evs
    return segments


def read_index(folder, problems):
    for suffix in (".Index", ".~Index"):
        path = folder + suffix
        if os.path.isfile(path):
            data = read(path)
            if len(data) % KEY.size:
                problems.add("index %s: size %d is not a multiple of 12" % (path, len(data)))
                return suffix, []
            recs = [KEY.unpack_from(data, i) for i in range(0, len(data), KEY.size)]
            for a, b in zip(recs, recs[1:]):
                if b[0] <= a[0]:
                    problems.add("index %s: starts not ascending at %d" % (path, b[0]))
            for t, s in recs:
                if (s & 0xFFFF) > MAX_EVENTS:
                    problems.add("index %s: count %d at %d" % (path, s & 0xFFFF, t))
            return suffix, recs
    return None, []


def read_zip(folder, problems, in_flight=None):
    """Answers (index records, {key: events}) of the pools. With in_flight, the segment files of a
    vault whose own index is not clean: the one pool a zip was writing when its process was killed
    may be missing from zip.index (see zipping_pool)."""
    zipdir = os.path.join(folder, "zip")
    records = []
    path = os.path.join(zipdir, "zip.index")
    if os.path.isfile(path):
        data = read(path)
        if len(data) % 8:
            problems.add("zip.index: size %d is not a multiple of 8" % len(data))
        else:
            records = [struct.unpack_from("<q", data, i)[0] for i in range(0, len(data), 8)]
            for r in records:
                if r == 0:
                    problems.add("zip.index: zero record")
            for a, b in zip(records, records[1:]):
                if b <= a:
                    problems.add("zip.index: not strictly ascending at %d" % b)
    pooled = {}
    days = set()
    day_entries = {}
    if os.path.isdir(zipdir):
        for name in sorted(os.listdir(zipdir)):
            if not name.endswith(".zdt") or not os.path.isfile(os.path.join(zipdir, name)):
                continue
            day = int(name[:-4], 16)
            days.add(day)
            if day % DAY:
                problems.add("pool %s: not the start of a day" % name)
            data = read(os.path.join(zipdir, name))
            if len(data) < POOL_HEADER.size:
                problems.add("pool %s: shorter than its header" % name)
                continue
            cap, count, reserved, key = POOL_HEADER.unpack_from(data, 0)
            start = POOL_HEADER.size + POOL_ENTRY.size * cap
            if cap == 0 or start > len(data) or count > cap:
                problems.add("pool %s: capacity %d count %d do not fit %d bytes" % (name, cap, count, len(data)))
                continue
            if reserved:
                problems.add("pool %s: reserved word is %d" % (name, reserved))
            entries = [POOL_ENTRY.unpack_from(data, POOL_HEADER.size + POOL_ENTRY.size * i) for i in range(count)]
            day_entries[day] = {}
            for a, b in zip(entries, entries[1:]):
                if b[0] >= a[0]:
                    problems.add("pool %s: keys not descending at %d" % (name, b[0]))
            if entries and key != entries[-1][0]:
                problems.add("pool %s: pool key %d is not its oldest entry %d" % (name, key, entries[-1][0]))
            expected_offset = start
            for k, state, offset in entries:
                n = state & 0xFFFF
                if k - k % DAY != day:
                    problems.add("pool %s: entry %d of another day" % (name, k))
                if state >> 16:
                    problems.add("pool %s: entry %d state has bits above the count" % (name, k))
                if n < 1 or n > MAX_EVENTS:
                    problems.add("pool %s: entry %d count %d" % (name, k, n))
                    continue
                if offset != expected_offset:
                    problems.add("pool %s: blob of %d at %d, expected %d" % (name, k, offset, expected_offset))
                if offset + KEY.size + n * EVENT.size > len(data):
                    problems.add("pool %s: blob of %d outside the file" % (name, k))
                    continue
                hk, hs = KEY.unpack_from(data, offset)
                if hk != k or hs != state:
                    problems.add("pool %s: blob header of %d differs from its entry" % (name, k))
                evs = events_of(data[offset + KEY.size: offset + KEY.size + n * EVENT.size])
                if evs[0][0] != k:
                    problems.add("pool %s: blob of %d starts at %d" % (name, k, evs[0][0]))
                if k in pooled:
                    problems.add("pool %s: key %d twice among the pools" % (name, k))
                pooled[k] = evs
                day_entries[day][k] = evs
                expected_offset = offset + KEY.size + n * EVENT.size
    for r in records:
        if r - r % DAY not in days:
            problems.add("zip.index: record %d has no pool file" % r)
    unnamed = sorted(day for day in days if not any(r - r % DAY == day for r in records))
    for day in unnamed:
        if in_flight is not None and zipping_pool(day, unnamed, days, records, day_entries, in_flight):
            continue
        problems.add("pool %s.zdt is not in zip.index" % hex_name(day))
    return records, pooled


def zipping_pool(day, unnamed, days, records, day_entries, segments):
    """Whether the unnamed pool of `day` is the one a killed zip left: a zip renames the day's pool
    in place, then names it in zip.index, and only then deletes the day's segment files. So it is
    the only unnamed pool, the newest pool, after every record, and each of its segments is
    still a segment file holding the same events (the vault reads it from there, never twice)."""
    if unnamed != [day] or day != max(days) or any(r - r % DAY >= day for r in records):
        return False
    entries = day_entries.get(day)
    if not entries:
        return False
    return all(k in segments and segments[k] == evs for k, evs in entries.items())


def check(folder, expect=None, copy=False, allow_later=False, allow_extra=False, formats=False, killed=False):
    problems = Problems()
    segments = read_segments(folder, problems)
    suffix, index = read_index(folder, problems)
    if suffix == ".Index" and not formats:
        # A clean index matches the segment files exactly.
        keys = {t for t, s in index}
        for t, s in index:
            if t not in segments:
                problems.add("index names %d without a segment file" % t)
            elif (s & 0xFFFF) != len(segments[t]):
                problems.add("index count %d of %d, file holds %d" % (s & 0xFFFF, t, len(segments[t])))
            if not copy and s & 0x10000:
                problems.add("index of a primary vault marks %d unconfirmed" % t)
        for t in segments:
            if t not in keys:
                problems.add("segment %d is not in the index" % t)
    # A killed zip had marked the vault's index changed (moved it to .~Index) before it began.
    in_flight = segments if killed and suffix != ".Index" else None
    records, pooled = read_zip(folder, problems, in_flight)
    found = {}
    for source in (segments, pooled):
        for key, evs in source.items():
            if key in segments and source is pooled:
                continue  # a segment still in the folder and in a pool is one segment
            for e in evs:
                found[e] = found.get(e, 0) + 1
    if expect is not None:
        wanted = []
        with open(expect) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3:
                    wanted.append((int(parts[0]), int(parts[1]), int(parts[2])))
        last = max((w[0] for w in wanted), default=None)
        for w in wanted:
            n = found.pop(w, 0)
            if n != 1:
                problems.add("event %s found %d times" % (w, n))
        for e, n in found.items():
            if allow_later and last is not None and e[0] > last and n == 1:
                continue
            if allow_extra and n == 1:
                continue
            problems.add("event %s found %d times, not expected" % (e, n))
    print("segments=%d index=%s records=%d pools=%d pooled=%d events=%d"
          % (len(segments), suffix, len(index), len(set(r - r % DAY for r in records)), len(pooled),
             sum(len(v) for v in segments.values()) + sum(len(v) for k, v in pooled.items() if k not in segments)))
    for p in problems.items:
        print(p, file=sys.stderr)
    return 0 if not problems.items else 1


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def segment_bytes(key, n, value=7):
    return b"".join(EVENT.pack(key + i, value, 1) for i in range(n))


HOSTILE = {
    # segment files
    "segment-size": lambda F, k: write(os.path.join(F, hex_name(k) + ".dat"), segment_bytes(k, 3) + b"\x01\x02"),
    "segment-empty": lambda F, k: write(os.path.join(F, hex_name(k) + ".dat"), b""),
    "segment-huge": lambda F, k: write(os.path.join(F, hex_name(k) + ".dat"), segment_bytes(k, 5000)),
    "segment-key": lambda F, k: write(os.path.join(F, hex_name(k) + ".dat"), segment_bytes(k + 1, 3)),
    # the vault index
    "index-partial": lambda F, k: write(F + ".Index", KEY.pack(k, 3) + b"\x00" * 5),
    "index-unordered": lambda F, k: write(F + ".Index", KEY.pack(k + 100, 3) + KEY.pack(k, 3)),
    "index-count": lambda F, k: write(F + ".Index", KEY.pack(k, 65535)),
    "index-zero": lambda F, k: write(F + ".Index", KEY.pack(0, 3) + KEY.pack(k, 3)),
    "index-huge": lambda F, k: write(F + ".Index", KEY.pack(k, 3) * 200000),
    # the pools
    "zipindex-12": lambda F, k: write(os.path.join(F, "zip", "zip.index"), struct.pack("<qI", k, 0)),
    "zipindex-unordered": lambda F, k: write(os.path.join(F, "zip", "zip.index"), struct.pack("<qq", k, k - DAY)),
    "pool-capacity": lambda F, k: write(os.path.join(F, "zip", hex_name(k - k % DAY) + ".zdt"),
                                        POOL_HEADER.pack(0x7FFFFFFF, 1, 0, k)),
    "pool-count": lambda F, k: write(os.path.join(F, "zip", hex_name(k - k % DAY) + ".zdt"),
                                     POOL_HEADER.pack(1, 5, 0, k) + POOL_ENTRY.pack(k, 3, 36)
                                     + KEY.pack(k, 3) + segment_bytes(k, 3)),
    "pool-blob-outside": lambda F, k: write(os.path.join(F, "zip", hex_name(k - k % DAY) + ".zdt"),
                                            POOL_HEADER.pack(1, 1, 0, k) + POOL_ENTRY.pack(k, 3, 0x7FFFFFF0)),
    "pool-blob-header": lambda F, k: write(os.path.join(F, "zip", hex_name(k - k % DAY) + ".zdt"),
                                           POOL_HEADER.pack(1, 1, 0, k) + POOL_ENTRY.pack(k, 3, 36)
                                           + KEY.pack(k + 1, 3) + segment_bytes(k, 3)),
    "pool-keys": lambda F, k: write(os.path.join(F, "zip", hex_name(k - k % DAY) + ".zdt"),
                                    POOL_HEADER.pack(2, 2, 0, k) + POOL_ENTRY.pack(k, 1, 52)
                                    + POOL_ENTRY.pack(k + 1, 1, 78)
                                    + KEY.pack(k, 1) + segment_bytes(k, 1) + KEY.pack(k + 1, 1) + segment_bytes(k + 1, 1)),
    "pool-count-zero": lambda F, k: write(os.path.join(F, "zip", hex_name(k - k % DAY) + ".zdt"),
                                          POOL_HEADER.pack(1, 1, 0, k) + POOL_ENTRY.pack(k, 0, 36) + KEY.pack(k, 0)),
}


def main(argv):
    if len(argv) >= 3 and argv[1] == "check":
        expect = None
        if "--expect" in argv:
            expect = argv[argv.index("--expect") + 1]
        return check(argv[2], expect, "--copy" in argv, "--allow-later" in argv, "--allow-extra" in argv,
                     "--formats" in argv, "--killed" in argv)
    if len(argv) >= 4 and argv[1] == "hostile":
        key = int(argv[4]) if len(argv) > 4 else 0
        HOSTILE[argv[3]](argv[2], key)
        return 0
    if len(argv) == 3 and argv[1] == "events":
        problems = Problems()
        segments = read_segments(argv[2], problems)
        _, pooled = read_zip(argv[2], problems)
        evs = []
        for k, v in pooled.items():
            if k not in segments:
                evs.extend(v)
        for v in segments.values():
            evs.extend(v)
        for e in sorted(evs):
            print("%d %d %d" % e)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
