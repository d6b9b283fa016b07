#!/usr/bin/python3
"""The demonstration plant: a Modbus TCP slave (unit 1) on a loopback port whose values move.

Holding registers (one update a second):
  0-5    sine waves, 500 +- 400, periods 60, 90, 120, 180, 240 and 300 s (phases apart)
  6-9    ramps 0..999, one step of 1, 2, 5 and 10 a second
  10-15  noise around 500 (+-50)
  16-19  slow sine 200..800 with noise (tank levels)
  20-29  set-points (percent, starting at 40, 60, 40, 60, ...): never changed by the plant, so that a
         peer may write them and read them back
Coils 0-7 toggle, coil i every i + 1 seconds; discrete inputs 0-7 follow them inverted.

usage: plant.py [--port N] [--port-file PATH]
With no port (or 0) the system picks a free loopback port while the slave binds it (so no other
program can take it in between). Once the slave listens, the port is written to the port file
(written whole: a temporary file renamed) and to standard output.
"""
import argparse
import asyncio
import logging
import math
import os
import random
import threading
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer
from pymodbus.transaction import ModbusSocketFramer

logging.basicConfig(level=logging.CRITICAL)

SINE_PERIODS = (60, 90, 120, 180, 240, 300)
RAMP_STEPS = (1, 2, 5, 10)
REGISTERS = 64
COILS = 16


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
    if port_file:
        temporary = port_file + ".tmp"
        with open(temporary, "w") as out:
            out.write(f"{port}\n")
        os.replace(temporary, port_file)
    print(f"plant: Modbus TCP on 127.0.0.1:{port}", flush=True)


async def serve(context, port, port_file):
    server = ModbusTcpServer(context, ModbusSocketFramer, None, ("127.0.0.1", port))
    serving = asyncio.create_task(server.serve_forever())
    # Either the slave listens, or binding failed and the task ended with the reason.
    await asyncio.wait([serving, server.serving], return_when=asyncio.FIRST_COMPLETED)
    if serving.done():
        serving.result()
        raise SystemExit("plant: the Modbus slave stopped before it listened")
    announce(server.server.sockets[0].getsockname()[1], port_file)
    await serving


def run(context, port, port_file, animate, *animate_args):
    """Serves `context` until interrupted, while `animate(*animate_args, stop)` changes it beside."""
    stop = threading.Event()
    threading.Thread(target=animate, args=(*animate_args, stop), daemon=True).start()
    try:
        asyncio.run(serve(context, port, port_file))
    except KeyboardInterrupt:
        pass
    except OSError as error:
        raise SystemExit(f"plant: cannot listen on 127.0.0.1:{port}: {error.strerror}")
    finally:
        stop.set()


def main():
    parser = argparse.ArgumentParser(description="Modbus TCP plant of the demonstration")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", default="")
    args = parser.parse_args()

    holding = [0] * REGISTERS
    regs, coils = values_at(0.0, random.Random())
    for address, value in regs.items():
        holding[address] = value
    for i in range(20, 30):
        holding[i] = 40 if i % 2 == 0 else 60
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, coils + [0] * (COILS - len(coils))),
        di=ModbusSequentialDataBlock(0, [1 - c for c in coils] + [0] * (COILS - len(coils))),
        hr=ModbusSequentialDataBlock(0, holding),
        ir=ModbusSequentialDataBlock(0, [0] * REGISTERS),
        zero_mode=True)
    context = ModbusServerContext(slaves={1: slave}, single=False)
    run(context, args.port, args.port_file, animate, slave)


if __name__ == "__main__":
    main()
