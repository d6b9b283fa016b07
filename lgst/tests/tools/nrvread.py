#!/usr/bin/env python3
"""An independent reader of the long-term storage's channel files (.nrvdat / .nrvdix).

Written from the file format tables alone (struct, no code of the storage): it reads every pair of
a channel directory, checks headers, the chain of index entries, every entry's summary against
the records it describes, that the entries cover the data bytes exactly, that records run in time
order and that the names carry the record times (zone-less calendar times).

    nrvread.py CHANNEL_DIR            JSON on stdout: pairs, problems, records (the 14-byte records
                                      of every pair in time order, base64)
    nrvread.py DIR DIR ...            {"channels": [the same for each directory]}
Exit status 0 when no problem was found, 1 otherwise.
"""
import base64
import datetime
import json
import os
import re
import struct
import sys

HEADER = struct.Struct("<8sIIIB3xIIqqq")  # 56 bytes
ENTRY_FIXED = struct.Struct("<III14sqqIIIBIII")  # 67 bytes
RECORD = struct.Struct("<qIH")  # 14 bytes
assert HEADER.size == 56 and ENTRY_FIXED.size == 67 and RECORD.size == 14
NAME = re.compile(r"^(\d{1,20})_(\d{1,20})_(\d{14})_(-|\d{14})\.nrvdat$")
EPOCH = datetime.datetime(1601, 1, 1)
TYPE_CODES = {"A": 1, "D": 2, "L": 3, "T": 4, "B": 5, "S": 6, "R": 6}


def ticks_text(ticks):
    t = EPOCH + datetime.timedelta(microseconds=ticks // 10)
    return t.strftime("%Y%m%d%H%M%S")


def f32(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def read_header(data):
    if len(data) < 56:
        return None
    magic, r1, r2, version, dtype, gid, pad, begin, end, tail = HEADER.unpack_from(data, 0)
    return {"magic": magic.split(b"\0")[0].decode("latin-1"), "reserved": [r1, r2], "version": version,
            "data_type": dtype, "gid": gid, "begin": begin, "end": end, "tail": tail}


def summary(records):
    """min/max indexes and state changes of a block's records, as the format defines them: the
    first record is the candidate, a later one takes its place only when strictly smaller
    (larger); a value that does not compare (NaN) never does."""
    n = len(records)
    values = [f32(r[1]) for r in records]
    states = [r[2] & 0x1F for r in records]
    mn = mx = 0
    changes = [i for i in range(1, n) if states[i] != states[i - 1]]
    for i in range(1, n):
        if values[i] < values[mn]:
            mn = i
        if values[i] > values[mx]:
            mx = i
    return mn, mx, changes


def read_pair(directory, stem, problems):
    dpath = os.path.join(directory, stem + ".nrvdat")
    ipath = os.path.join(directory, stem + ".nrvdix")
    data = open(dpath, "rb").read()
    pair = {"stem": stem, "data_size": len(data), "entries": [], "records": []}

    def bad(text):
        problems.append("%s: %s" % (stem, text))

    dh = read_header(data)
    if not dh or dh["magic"] != "NRVDAT" or dh["version"] != 1 or dh["reserved"] != [1, 0]:
        bad("data header %r" % (dh,))
        return pair
    pair["data_header"] = dh
    low, high, start, endmark = NAME.match(stem + ".nrvdat").groups()
    gid = int(low) | (int(high) << 16)
    if dh["gid"] != gid:
        bad("gid %d in the header, %d in the name" % (dh["gid"], gid))
    if dh["tail"] != len(data):
        bad("data_end %d, file size %d" % (dh["tail"], len(data)))
    if (len(data) - 56) % 14:
        bad("data bytes not whole records")
    if not os.path.exists(ipath):
        bad("no index")
        return pair
    index = open(ipath, "rb").read()
    ih = read_header(index)
    if not ih or ih["magic"] != "NRVDIX" or ih["version"] != 1:
        bad("index header %r" % (ih,))
        return pair
    pair["index_header"] = ih
    if ih["gid"] != gid or ih["data_type"] != dh["data_type"]:
        bad("index header gid/type")
    last_offset = ih["tail"] & 0xFFFFFFFF
    offset = 56 if last_offset else 0
    prev = 0
    covered = 56
    seen = set()
    all_records = []
    while offset:
        if offset in seen or offset + 67 > len(index):
            bad("chain broken at %d" % offset)
            break
        seen.add(offset)
        (e_prev, e_self, e_next, first, begin, end, doff, dsize, count, flag, mn, mx, n) = ENTRY_FIXED.unpack_from(index, offset)
        changes = list(struct.unpack_from("<%dI" % n, index, offset + 67)) if offset + 67 + 4 * n <= len(index) else None
        entry = {"offset": offset, "prev": e_prev, "next": e_next, "begin": begin, "end": end, "data_offset": doff,
                 "data_size": dsize, "record_count": count, "flag": flag, "min_index": mn, "max_index": mx,
                 "state_changes": changes, "size": 67 + 4 * n}
        pair["entries"].append(entry)
        if changes is None:
            bad("entry at %d cut short" % offset)
            break
        if e_self != offset or e_prev != prev:
            bad("links of the entry at %d" % offset)
        if dsize == 0 or dsize > 14000 or dsize % 14 or count != dsize // 14:
            bad("sizes of the entry at %d" % offset)
            break
        if doff != covered:
            bad("entry at %d covers data from %d, expected %d" % (offset, doff, covered))
        if doff + dsize > len(data):
            bad("entry at %d reaches past the data" % offset)
            break
        covered = doff + dsize
        recs = list(RECORD.iter_unpack(data[doff:doff + dsize]))
        s_mn, s_mx, s_changes = summary(recs)
        if (mn, mx, changes) != (s_mn, s_mx, s_changes):
            bad("summary of the entry at %d: %r, records say %r" % (offset, (mn, mx, changes), (s_mn, s_mx, s_changes)))
        if end != recs[-1][0]:
            bad("end of the entry at %d" % offset)
        if first == data[doff:doff + 14]:
            if begin != recs[0][0]:
                bad("begin of the entry at %d" % offset)
        else:
            # A seeded block: its first record is the seed, the block before's last record.
            seed_time = struct.unpack_from("<q", first, 0)[0]
            if begin != seed_time or (all_records and all_records[-1][0] != seed_time):
                bad("seed of the entry at %d" % offset)
        all_records.extend(recs)
        prev = offset
        if e_next == 0:
            if offset != last_offset:
                bad("last entry %d, header says %d" % (offset, last_offset))
            if offset + 67 + 4 * n != len(index):
                bad("bytes after the last entry")
        elif e_next < offset + 67 + 4 * n:
            bad("next link of the entry at %d goes back" % offset)
        offset = e_next
    if covered != len(data):
        bad("entries cover %d of %d data bytes" % (covered, len(data)))
    for a, b in zip(all_records, all_records[1:]):
        if b[0] < a[0]:
            bad("records out of time order")
            break
    if all_records:
        if dh["end"] != all_records[-1][0]:
            bad("data header end %d, last record %d" % (dh["end"], all_records[-1][0]))
        first_entry = pair["entries"][0]
        if ticks_text(first_entry["begin"]) != start:
            bad("start %s in the name, first block begins %s" % (start, ticks_text(first_entry["begin"])))
        if endmark != "-" and ticks_text(all_records[-1][0]) != endmark:
            bad("end %s in the name, last record %s" % (endmark, ticks_text(all_records[-1][0])))
    pair["records"] = all_records
    return pair


def read_channel(directory):
    problems = []
    stems = []
    for name in sorted(os.listdir(directory)):
        m = NAME.match(name)
        if m:
            stems.append((m.group(3), name[:-len(".nrvdat")]))
    stems.sort()
    pairs = [read_pair(directory, stem, problems) for _, stem in stems]
    records = []
    for p in pairs:
        records.extend(p["records"])
    for a, b in zip(records, records[1:]):
        if b[0] < a[0]:
            problems.append("records of two pairs out of time order")
            break
    open_pairs = [p["stem"] for p in pairs if p["stem"].endswith("_-")]
    if len(open_pairs) > 1:
        problems.append("more than one pair being written: %r" % open_pairs)
    return {"pairs": [{k: v for k, v in p.items() if k != "records"} | {"record_count": len(p["records"])} for p in pairs],
            "problems": problems,
            "records": base64.b64encode(b"".join(RECORD.pack(*r) for r in records)).decode("ascii")}


def main():
    if len(sys.argv) == 2:
        result = read_channel(sys.argv[1])
        json.dump(result, sys.stdout)
        sys.exit(1 if result["problems"] else 0)
    # Several directories: one answer each, in order.
    results = [read_channel(d) for d in sys.argv[1:]]
    json.dump({"channels": results}, sys.stdout)
    sys.exit(1 if any(r["problems"] for r in results) else 0)


if __name__ == "__main__":
    main()
