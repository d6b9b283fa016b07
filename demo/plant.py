#!/usr/bin/python3
"""The demonstration plant: a Modbus TCP slave (unit 1) on a loopback port whose values move.

Holding registers (one update a second):
  0-5    sine waves, 500 +- 400, periods 60, 90, 120, 180, 240 and 300 s (phases apart)
  6-9    ramps 0..999, one step of 1, 2, 5 and 10 a second
  10-15  noise around 500 (+-50)
  16-19  slow sine 200..800 with noise (tank levels)
  20-29  set-points: never changed by the plant, so that a peer may write them and read them back
Coils 0-7 toggle, coil i every i + 1 seconds; discrete inputs 0-7 follow them inverted.

usage: plant.py [--port N] [--port-file PATH]
With no port (or 0) a free loopback port is taken. Once the slave answers, the port is written to
the port file (written whole: a temporary file renamed) and to standard output.
"""
import argparse
import logging
import math
import os
import random
import socket
import sys
import threading
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

logging.basicConfig(level=logging.CRITICAL)

SINE_PERIODS = (60, 90, 120, 180, 240, 300)
RAMP_STEPS = (1, 2, 5, 10)
REGISTERS = 64
COILS = 16


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def values_at(t, rng):
    regs = {}
    for i, period in enumerate(SINE_PERIODS):
        regs[i] = int(round(500 + 400 * math.sin(2 * math.pi * t / period + i)))
    for i, step in enumerate(RAMP_STEPS):
        regs[6 + i] = int(t * step) % 1000
    for i in range(6):
        regs[10 + i] = 500 + rng.randint(-50, 50)
    for i in range(4):
        regs[16 + i] = int(round(500 + 300 * math.sin(2 * math.pi * t / (400 + 100 * i)) + rng.randint(-5, 5)))
    coils = [(int(t) // (i + 1)) % 2 for i in range(8)]
    return regs, coils


def animate(slave, stop):
    rng = random.Random()
    start = time.monotonic()
    while not stop.wait(1.0 - (time.monotonic() - start) % 1.0):
        regs, coils = values_at(time.monotonic() - start, rng)
        for address, value in regs.items():
            slave.setValues(3, address, [value])
        slave.setValues(1, 0, coils)
        slave.setValues(2, 0, [1 - c for c in coils])


def announce(port, port_file):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                break
        except OSError:
            time.sleep(0.05)
    else:
        print("plant: the Modbus slave did not start listening", file=sys.stderr)
        os._exit(1)
    if port_file:
        temporary = port_file + ".tmp"
        with open(temporary, "w") as out:
            out.write(f"{port}\n")
        os.replace(temporary, port_file)
    print(f"plant: Modbus TCP on 127.0.0.1:{port}", flush=True)


def main():
    parser = argparse.ArgumentParser(description="Modbus TCP plant of the demonstration")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", default="")
    args = parser.parse_args()
    port = args.port or free_port()

    holding = [0] * REGISTERS
    regs, coils = values_at(0.0, random.Random())
    for address, value in regs.items():
        holding[address] = value
    for i in range(20, 30):
        holding[i] = 100 * (i - 19)
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, coils + [0] * (COILS - len(coils))),
        di=ModbusSequentialDataBlock(0, [1 - c for c in coils] + [0] * (COILS - len(coils))),
        hr=ModbusSequentialDataBlock(0, holding),
        ir=ModbusSequentialDataBlock(0, [0] * REGISTERS),
        zero_mode=True)
    context = ModbusServerContext(slaves={1: slave}, single=False)

    stop = threading.Event()
    threading.Thread(target=animate, args=(slave, stop), daemon=True).start()
    threading.Thread(target=announce, args=(port, args.port_file), daemon=True).start()
    try:
        StartTcpServer(context=context, address=("127.0.0.1", port))
    except KeyboardInterrupt:
        pass
    stop.set()


if __name__ == "__main__":
    main()
