#!/usr/bin/python3
"""A client of the TCP listener for the tests: connects, sends each hex chunk (0.1 s apart), holds
the connection open for a while, then closes it.
usage: client.py PORT HOLD_SECONDS [--from-port N] HEX...
"""
import socket
import sys
import time


def main():
    port, hold = int(sys.argv[1]), float(sys.argv[2])
    rest = sys.argv[3:]
    source = 0
    if rest and rest[0] == "--from-port":
        source = int(rest[1])
        rest = rest[2:]
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if source:
        s.bind(("127.0.0.1", source))
    s.connect(("127.0.0.1", port))
    for chunk in rest:
        s.sendall(bytes.fromhex(chunk))
        time.sleep(0.1)
    time.sleep(hold)
    s.close()


if __name__ == "__main__":
    main()
