#!/usr/bin/python3
"""The driver tests' MELSEC stations (iodrivers/melsecserial/tests/melsec_station.py, same
arguments), reading the line as promptly as a station answers.

The stations read their line in slices of 256 bytes with a 50-ms time-out, and pyserial's read
waits for the whole slice: every one-register exchange would wait out the 50 ms, and a benchmark
would measure that slice on both sides instead of the link. Here a read returns what is waiting
(at least one byte, or nothing after the stations' own time-out); what the stations do with the
bytes is theirs, unchanged.
usage: melsec_bench_station.py STATION_SCRIPT PORT LOG STATION=MODE ... [D<n>=<value> ...]"""
import importlib.util
import sys

import serial


class PromptSerial(serial.Serial):
    def read(self, size=1):
        return super().read(min(size, max(1, self.in_waiting)))


def main():
    spec = importlib.util.spec_from_file_location("melsec_station", sys.argv[1])
    station = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(station)
    station.serial.Serial = PromptSerial
    sys.argv = [sys.argv[1]] + sys.argv[2:]
    station.main()


if __name__ == "__main__":
    main()
