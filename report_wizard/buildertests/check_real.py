"""Checks the text reports that ReportProbe wrote inside the demonstration's station from its
long-term storage, as their readers read them (Python's csv: tab, Windows-1251, CR LF), against
the storage's own channel files (read by the independent reader of their format).

    check_real.py FOLDER START_TICKS STOP_TICKS STORAGE_FOLDER GID [GID...]

The process runs under TZ=UTC, as the station did. Prints what is wrong and exits 1."""
import base64
import csv
import datetime
import io
import json
import pathlib
import struct
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
NRVREAD = HERE.parent.parent / "lgst" / "tests" / "tools" / "nrvread.py"
RECORD = struct.Struct("<qIH")
EPOCH_1601 = datetime.datetime(1601, 1, 1)


def ticks_of(date, time):
    moment = datetime.datetime.strptime(f"{date} {time}", "%d.%m.%Y %H:%M:%S.%f")
    return (moment - EPOCH_1601) // datetime.timedelta(microseconds=1) * 10


def rows(path, problems):
    raw = pathlib.Path(path).read_bytes()
    if raw.replace(b"\r\n", b"").count(b"\n") or raw.replace(b"\r\n", b"").count(b"\r") or not raw.endswith(b"\r\n"):
        problems.append(f"{path}: a line ends without CR LF")
    return list(csv.reader(io.StringIO(raw.decode("cp1251"), newline=""), delimiter="\t", quoting=csv.QUOTE_NONE))


def stored(storage, gid):
    """(ticks, value as float) of the channel's records."""
    channel = pathlib.Path(storage) / str(gid)
    if not channel.is_dir():
        return None
    run = subprocess.run(["/usr/bin/python3", str(NRVREAD), str(channel)], capture_output=True, text=True, timeout=120)
    raw = base64.b64decode(json.loads(run.stdout)["records"])
    out = []
    for offset in range(0, len(raw) - RECORD.size + 1, RECORD.size):
        ticks, word, _ = RECORD.unpack_from(raw, offset)
        out.append((ticks, struct.unpack("<f", struct.pack("<I", word))[0]))
    return out


def main(folder, start, stop, storage, gids):
    problems = []
    start, stop = int(start), int(stop)
    second = 10_000_000
    table = rows(f"{folder}/tablevalue.txt", problems)
    ticks = (stop - start) // second + 1
    if len(table) != 3 + ticks:
        problems.append(f"table of values: {len(table)} lines for {ticks} ticks")
    values = set()
    for i, line in enumerate(table[3:]):
        if ticks_of(line[0], line[1]) // 10_000 != (start + i * second) // 10_000:
            problems.append(f"table line {i + 4}: time {line[0]} {line[1]}")
        if not line[2]:
            problems.append(f"table line {i + 4}: no value")
        values.add(line[2])
    if len(values) < 2:
        problems.append(f"the table's values do not move: {sorted(values)}")

    statistic = rows(f"{folder}/statistic.txt", problems)
    events = statistic[3:]
    if len(events) < 2:
        problems.append(f"equipment work: {len(events)} events")
    times = [ticks_of(line[0], line[1]) for line in events]
    if times != sorted(times):
        problems.append("equipment work: not in time order")
    # Every event of the report is a record of the storage, with its value (rounded as written).
    records = {}
    for gid in gids:
        got = stored(storage, gid)
        if got is None:
            problems.append(f"no channel folder for {gid} in {storage}")
            continue
        for t, v in got:
            records.setdefault(t // 10_000, []).append(v)
    for line, t in zip(events, times):
        value_text = line[3].rsplit(" ", 2)[-2] if line[3].endswith("degC") else None
        kept = records.get(t // 10_000)
        if kept is None:
            problems.append(f"event {line} is no record of the storage")
        elif value_text is not None and not any(abs(v - float(value_text)) < 0.51 for v in kept):
            problems.append(f"event {line}: the storage keeps {kept}")
    # The workbooks of the same interval hold the same ticks and events.
    import openpyxl
    sheet = openpyxl.load_workbook(f"{folder}/tablevalue.xlsx").worksheets[0]
    # A header row, a row per tick, and the empty row the table's border closes.
    if sheet.max_row != 2 + ticks or sheet.cell(2 + ticks, 1).value is not None:
        problems.append(f"table workbook: {sheet.max_row} rows for {ticks} ticks")
    for i, line in enumerate(table[3:]):
        number, when, value = (sheet.cell(i + 2, c).value for c in (1, 2, 3))
        if number != i + 1 or when != datetime.datetime.strptime(f"{line[0]} {line[1]}", "%d.%m.%Y %H:%M:%S.%f").strftime("%Y/%m/%d %H:%M:%S"):
            problems.append(f"table workbook row {i + 2}: {number} {when} for {line[:2]}")
        if value is None or abs(float(value) - float(line[2])) > 0.51:
            problems.append(f"table workbook row {i + 2}: {value} for {line[2]}")
    sheet = openpyxl.load_workbook(f"{folder}/statistic.xlsx").worksheets[0]
    if sheet.max_row != 1 + len(events):
        problems.append(f"equipment work workbook: {sheet.max_row - 1} rows for {len(events)} events")
    for i, (line, t) in enumerate(zip(events, times)):
        when = sheet.cell(i + 2, 1).value
        if when != datetime.datetime.strptime(f"{line[0]} {line[1]}", "%d.%m.%Y %H:%M:%S.%f").strftime("%Y/%m/%d %H:%M:%S.%f")[:-3]:
            problems.append(f"equipment work workbook row {i + 2}: {when} for {line[:2]}")
    if sheet.freeze_panes != ("A2" if len(events) > 1 else None):
        problems.append(f"equipment work workbook frozen at {sheet.freeze_panes}")
    if problems:
        print("\n".join(problems[:40]))
        return 1
    print(f"{len(table) - 3} ticks, {len(events)} events as the storage keeps them")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]))
