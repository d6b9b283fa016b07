"""Reads a text report as its readers do (Python's csv: tab-separated, Windows-1251) and compares
its rows with a golden file (UTF-8, one row a line, tabs as in the report).

    check_report.py REPORT GOLDEN

Every line of the report must end with CR LF and hold no lone CR or LF; the rows must equal the
golden rows field by field. Prints what differs and exits 1."""
import csv
import io
import sys

def rows_of(text):
    return list(csv.reader(io.StringIO(text, newline=""), delimiter="\t", quoting=csv.QUOTE_NONE))


def main(report_path, golden_path):
    raw = open(report_path, "rb").read()
    problems = []
    if raw and not raw.endswith(b"\r\n"):
        problems.append("the last line does not end with CR LF")
    if raw.replace(b"\r\n", b"").count(b"\n") or raw.replace(b"\r\n", b"").count(b"\r"):
        problems.append("a line ends without CR LF")
    text = raw.decode("cp1251")
    got = rows_of(text)
    with open(golden_path, encoding="utf-8", newline="") as f:
        want = rows_of(f.read().replace("\r\n", "\n").replace("\n", "\r\n"))
    if got != want:
        problems.append(f"{len(got)} rows, golden {len(want)}")
        for i in range(max(len(got), len(want))):
            g = got[i] if i < len(got) else None
            w = want[i] if i < len(want) else None
            if g != w:
                problems.append(f"row {i + 1}: got {g!r}, golden {w!r}")
    if problems:
        print("\n".join(problems))
        return 1
    print(f"{len(got)} rows as golden")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
