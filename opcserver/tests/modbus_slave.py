#!/usr/bin/python3
# A Modbus TCP slave for the end-to-end tests: answers reads of coils, discrete inputs, holding and
# input registers (functions 1-4) of any unit from one table that the test sets through standard
# input ("hr <address> <value>", "coil <address> <0|1>", each answered "ok"). It listens on a free
# loopback port and prints "port <n>" once it does. No other function is served (exception 1).
import socket, struct, sys, threading

regs = [0] * 1024
bits = [0] * 1024
lock = threading.Lock()

def serve(conn):
    buf = b""
    try:
        while True:
            data = conn.recv(4096)
            if not data:
                return
            buf += data
            while len(buf) >= 7:
                tid, pid, length, unit = struct.unpack(">HHHB", buf[:7])
                if length < 2 or length > 256:
                    return
                if len(buf) < 6 + length:
                    break
                pdu = buf[7:6 + length]
                buf = buf[6 + length:]
                fc = pdu[0]
                if fc in (1, 2, 3, 4) and len(pdu) >= 5:
                    address, count = struct.unpack(">HH", pdu[1:5])
                    if count < 1 or address + count > 1024:
                        body = bytes([fc | 0x80, 2])
                    elif fc in (3, 4):
                        with lock:
                            values = regs[address:address + count]
                        body = bytes([fc, 2 * count]) + b"".join(struct.pack(">H", v & 0xFFFF) for v in values)
                    else:
                        with lock:
                            values = bits[address:address + count]
                        packed = bytearray((count + 7) // 8)
                        for i, v in enumerate(values):
                            if v:
                                packed[i // 8] |= 1 << (i % 8)
                        body = bytes([fc, len(packed)]) + bytes(packed)
                else:
                    body = bytes([(fc | 0x80) & 0xFF, 1])
                conn.sendall(struct.pack(">HHHB", tid, pid, len(body) + 1, unit) + body)
    except OSError:
        pass
    finally:
        conn.close()

def listen(server):
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()

server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
threading.Thread(target=listen, args=(server,), daemon=True).start()
print("port %d" % server.getsockname()[1], flush=True)
for line in sys.stdin:
    words = line.split()
    if len(words) == 3 and words[0] in ("hr", "coil"):
        with lock:
            (regs if words[0] == "hr" else bits)[int(words[1])] = int(words[2])
    print("ok " + (words[0] if words else ""), flush=True)
