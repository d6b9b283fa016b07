#!/usr/bin/python3
"""Reads libconfig documents with python3-libconf, a reader independent of the one under test,
and writes what it finds as JSON: for each file whether it parsed and the values of the settings
that the project and solution readers use (null when a setting is missing).

Usage: libconf_reader.py OUTPUT.json FILE...
"""
import io
import json
import sys

import libconf

SETTINGS = {
    "name": ("common", "name"),
    "idStation": ("common", "idStation"),
    "devices": ("common", "devices"),
    "type": ("common", "type"),
    "title": ("common", "title"),
    "offline": ("network", "offline"),
    "hostServerAddress": ("network", "hostServer", "address"),
    "hostServerPort": ("network", "hostServer", "port"),
    "storage": ("storage", "path"),
}


def lookup(document, path):
    value = document
    for key in path:
        if not isinstance(value, dict) or key not in value:
            return None
        value = value[key]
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
        entry = {"parsed": True}
        for name, setting in SETTINGS.items():
            entry[name] = lookup(document, setting)
        results[path] = entry
    with io.open(sys.argv[1], "w", encoding="utf-8") as out:
        json.dump(results, out, ensure_ascii=False)


if __name__ == "__main__":
    main()
