#!/usr/bin/python3
"""The benchmark's plant: a Modbus TCP slave (unit 1) on a loopback port whose holding registers
0..N-1 all change once a second, and the same change published to an MQTT broker.

Every second the plant takes the next sequence number s (1, 2, ...), notes the wall-clock time of
the change as the line "s time" in the timeline file, then sets every register to s % 30000 (so a
client maps a value back to the moment of the change) and publishes the same value as the text
"s % 30000" to the topics bench/0..bench/N-1 of the broker, if one is given (QoS 0, one burst).

usage: plant.py [--port N] [--port-file PATH]
The rest comes from the environment, since scripts/run-demo starts the plant with the port file
only: BENCH_REGISTERS (default 10000), BENCH_TIMELINE (the timeline file), BENCH_MQTT_PORT (the
broker's plain MQTT port on 127.0.0.1; none: no publishing).
"""
import argparse
import logging
import os
import queue
import socket
import struct
import threading
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext

from demoplant import run  # the demonstration's plant, copied beside this one

logging.basicConfig(level=logging.CRITICAL)

WRAP = 30000


def remaining_length(n):
    out = bytearray()
    while True:
        byte, n = n % 128, n // 128
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def mqtt_string(text):
    data = text.encode()
    return struct.pack(">H", len(data)) + data


class Publisher:
    """A minimal MQTT 3.1.1 publisher (QoS 0, no keep-alive) on a plain TCP connection."""

    def __init__(self, port, count):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        body = mqtt_string("MQTT") + bytes([4, 0x02]) + struct.pack(">H", 0) + mqtt_string(f"bench-plant-{os.getpid()}")
        self.sock.sendall(bytes([0x10]) + remaining_length(len(body)) + body)
        connack = self.sock.recv(4)
        if len(connack) < 4 or connack[0] != 0x20 or connack[3] != 0:
            raise SystemExit(f"plant: the broker refused the connection ({connack!r})")
        self.sock.settimeout(None)  # a broker behind on its deliveries may read slowly: it is waited for
        self.topics = [mqtt_string(f"bench/{i}") for i in range(count)]
        # The broker sends nothing to a publisher at QoS 0; a reader keeps the socket drained anyway.
        threading.Thread(target=self._drain, daemon=True).start()
        # A broker that reads slowly holds up its own deliveries, not the plant's changes: the
        # bursts go out from a thread of their own.
        self.bursts = queue.Queue()
        threading.Thread(target=self._send, daemon=True).start()

    def _drain(self):
        try:
            while self.sock.recv(4096):
                pass
        except OSError:
            pass

    def _send(self):
        while True:
            data = self.bursts.get().encode()
            self.sock.sendall(b"".join(bytes([0x30]) + remaining_length(len(t) + len(data)) + t + data
                                       for t in self.topics))

    def publish(self, payload):
        self.bursts.put(payload)


def animate(slave, count, timeline, publisher, stop):
    start = time.monotonic()
    sequence = 0
    with open(timeline, "a") if timeline else open(os.devnull, "w") as out:
        while not stop.wait(1.0 - (time.monotonic() - start) % 1.0):
            sequence += 1
            value = sequence % WRAP
            # The change is noted before it is made: no reader can see the value before its time.
            out.write(f"{sequence} {time.time():.6f}\n")
            out.flush()
            slave.setValues(3, 0, [value] * count)
            if publisher:
                publisher.publish(str(value))


def main():
    parser = argparse.ArgumentParser(description="Modbus TCP plant of the benchmark")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", default="")
    args = parser.parse_args()
    count = int(os.environ.get("BENCH_REGISTERS", "10000"))
    mqtt_port = int(os.environ.get("BENCH_MQTT_PORT", "0") or 0)
    publisher = Publisher(mqtt_port, count) if mqtt_port else None

    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [0] * 16),
        di=ModbusSequentialDataBlock(0, [0] * 16),
        hr=ModbusSequentialDataBlock(0, [0] * count),
        ir=ModbusSequentialDataBlock(0, [0] * 16),
        zero_mode=True)
    context = ModbusServerContext(slaves={1: slave}, single=False)
    run(context, args.port, args.port_file, animate, slave, count, os.environ.get("BENCH_TIMELINE", ""), publisher)


if __name__ == "__main__":
    main()
