#!/usr/bin/python3
"""Reads libconfig documents with python3-libconf, a reader independent of the one under test, and
writes them as JSON: for each file whether it parsed and, when it did, the whole document (groups
as objects, in file order).

Usage: libconf_dump.py OUTPUT.json FILE...
"""
import io
import json
import sys

import libconf


def plain(value):
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return value


def main():
    results = {}
    for path in sys.argv[2:]:
        try:
            with io.open(path, encoding="utf-8") as f:
                document = libconf.load(f)
        except Exception:  # a syntax error, whatever the library calls it
            results[path] = {"parsed": False}
            continue
        results[path] = {"parsed": True, "document": plain(document)}
    with io.open(sys.argv[1], "w", encoding="utf-8") as out:
        json.dump(results, out, ensure_ascii=False)


if __name__ == "__main__":
    main()
