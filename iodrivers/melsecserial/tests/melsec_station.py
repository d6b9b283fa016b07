#!/usr/bin/python3
"""MELSEC stations on one serial line, speaking the ASCII 2C frames of format 4.

  melsec_station.py PORT LOG STATION=MODE ... [D<n>=<value> ...]

Answers every read of one data register of a listed station; the register's value is the one
given (D100=1234) or else ten times its number plus the station (D200 of station 3: 2003). MODE says how the station answers:
  ok       the answer
  split    the answer in three pieces, 50 ms apart
  silent   nothing
  nak      a NAK frame
  late     the answer 2.5 s late (after the driver stopped waiting)
  foreign  the answer, naming the next station
  nocrlf   the answer without CR LF
  high     a frame of bytes 0x80 and up, ended by CR LF
  flood    200 bytes without CR LF
  badsum   the answer with a wrong sum
Every request received is appended to LOG as a line of hexadecimal bytes.
"""
import sys
import time

import serial


def sum_check(body):
    return b"%02X" % (sum(body) & 0xFF)


def answer(station, value):
    body = b"FB%02X00%04X\x03" % (station, value)
    return b"\x02" + body + sum_check(body) + b"\r\n"


def main():
    port, log = sys.argv[1], sys.argv[2]
    modes, registers = {}, {}
    for arg in sys.argv[3:]:
        key, value = arg.split("=")
        if key[0] in "Dd":
            registers[int(key[1:])] = int(value)
        else:
            modes[int(key)] = value
    line = serial.Serial(port, 19200, timeout=0.05)
    pending = b""
    while True:
        try:
            pending += line.read(256)
        except serial.SerialException:
            return  # the line is gone (socat ended)
        while b"\r\n" in pending:
            frame, pending = pending.split(b"\r\n", 1)
            frame += b"\r\n"
            start = frame.rfind(b"\x05")
            if start < 0:
                continue
            frame = frame[start:]
            with open(log, "a") as f:
                f.write(frame.hex() + "\n")
            if len(frame) != 24 or frame[1:3] != b"FB" or sum_check(frame[1:20]) != frame[20:22]:
                continue
            station = int(frame[3:5], 16)
            register = int(frame[10:16])
            mode = modes.get(station)
            value = registers.get(register, register * 10 + station) & 0xFFFF
            good = answer(station, value)
            if mode is None or mode == "silent":
                continue
            if mode == "ok":
                line.write(good)
            elif mode == "split":
                for piece in (good[:3], good[3:9], good[9:]):
                    line.write(piece)
                    line.flush()
                    time.sleep(0.05)
            elif mode == "nak":
                line.write(b"\x15FB%02X000006\r\n" % station)
            elif mode == "late":
                time.sleep(2.5)
                line.write(good)
            elif mode == "foreign":
                line.write(answer(station + 1, value))
            elif mode == "nocrlf":
                line.write(good[:-2])
            elif mode == "high":
                line.write(bytes(range(0x80, 0x8E)) + b"\r\n")
            elif mode == "flood":
                line.write(b"\x02" * 200)
            elif mode == "badsum":
                line.write(good[:12] + (b"00" if good[12:14] != b"00" else b"01") + b"\r\n")
            line.flush()


if __name__ == "__main__":
    main()
