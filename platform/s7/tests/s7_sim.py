#!/usr/bin/python3
# A simulated redundant (H) S7 controller pair speaking the wire of platform/s7/nodave.h: CPU 0
# (rack 0) listens on the first address, CPU 1 (rack 1) on the second, both on the port given
# (102 by default). Prints "ready" once both listen, then one line per request:
# "req <cpu> <kind> <details>".
#
#   s7_sim.py ADDRESS0 ADDRESS1 [PORT]
#
# Both CPUs start in RUN-R (9), CPU 0 the master, each with DB100 (64 bytes), DB200 (16 bytes)
# and 64 KiB of inputs, outputs and flags, all zero. Commands on standard input, one a line, each
# answered "ok <command>" (CPU is 0, 1 or "both"):
#   mode CPU CODE            operating mode (8 RUN, 9 RUN-R, 4 STOP, ...); a master that leaves
#                            the run modes hands the master role to a partner in a run mode
#   master CPU               the master role
#   valid CPU 0|1            whether the pair's status list reports that CPU's mode as valid
#   down CPU                 the CPU's link drops: connections reset, nothing listens
#   up CPU                   it listens again
#   fault CPU KIND REQUEST   how the CPU answers REQUEST (connect, szl, blocks, read, any):
#                            none, silent (never), garbage, short (a read one byte short), long
#                            (one byte long), seq (another sequence number), huge (a length of
#                            2^32-1), half (half a header, then close), status (refused),
#                            szlcount (records beyond the body), odd (a block list of 5 bytes),
#                            empty (a block list of no entries)
#   db CPU NUMBER SIZE       a data block of SIZE zero bytes (replacing one of that number)
#   nodb CPU NUMBER          the data block goes
#   set CPU AREA NUMBER OFFSET HEX   bytes at OFFSET of AREA (I, Q, M, DB, DI; NUMBER the block)
import ipaddress, os, random, socket, struct, sys, threading

RUN_MODES = (8, 9, 11)
KINDS = {1: "connect", 2: "szl", 3: "blocks", 4: "read"}
lock = threading.RLock()

def out(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

class Cpu:
    def __init__(self, index, address):
        self.index = index
        self.address = address
        self.mode = 9
        self.valid = True
        self.faults = {}
        self.dbs = {100: bytearray(64), 200: bytearray(16)}
        self.areas = {0x81: bytearray(65536), 0x82: bytearray(65536), 0x83: bytearray(65536)}
        self.listener = None
        self.clients = []

cpus = []
master = 0
port = 102

def listen(cpu):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((cpu.address, port))
    s.listen(8)
    cpu.listener = s
    threading.Thread(target=accept_loop, args=(cpu, s), daemon=True).start()

def accept_loop(cpu, s):
    while True:
        try:
            c, _ = s.accept()
        except OSError:
            return
        with lock:
            if cpu.listener is not s:
                c.close()
                return
            cpu.clients.append(c)
        threading.Thread(target=serve, args=(cpu, c), daemon=True).start()

def reset(c):
    try:
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        c.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        c.close()
    except OSError:
        pass

def down(cpu):
    with lock:
        s, cpu.listener = cpu.listener, None
        clients, cpu.clients = cpu.clients, []
    if s:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()
    for c in clients:
        reset(c)

def recv_exact(c, n):
    data = b""
    while len(data) < n:
        chunk = c.recv(n - len(data))
        if not chunk:
            raise ConnectionError()
        data += chunk
    return data

def szl(cpu):
    mw = 0x10 if master == 0 else 0x20
    valid = (1 if cpus[0].valid else 0) | (2 if cpus[1].valid else 0)
    record = struct.pack(">HBBHHHHHBB", 0x0011, mw, 0, 0, 0, cpus[0].mode, cpus[1].mode, 0, valid, 0)
    return struct.pack(">HHHH", 0x71, 0, len(record), 1) + record

def answer(cpu, kind, body):
    """(status, body) of a request."""
    if kind == 1:
        rack, slot, mpi = body[0], body[1], body[2]
        return (0, b"") if rack == cpu.index and slot == 3 else (3, b"")
    if kind == 2:
        ident, index = struct.unpack("<HH", body[:4])
        if ident != 0x71 or index != 0:
            return 1, b""
        return 0, szl(cpu)
    if kind == 3:
        if body[0] != 0x41:
            return 1, b""
        return 0, b"".join(struct.pack(">HBB", n, 0x41, 5) for n in sorted(cpu.dbs))
    if kind == 4:
        area, number, start, length = body[0], struct.unpack("<H", body[2:4])[0], *struct.unpack("<II", body[4:12])
        if area in (0x84, 0x85):
            memory = cpu.dbs.get(number)
            if memory is None:
                return 1, b""
        elif area in cpu.areas:
            memory = cpu.areas[area]
        else:
            return 3, b""
        if start + length > len(memory):
            return 2, b""
        return 0, bytes(memory[start:start + length])
    return 3, b""

def frame(kind, status, seq, body, length=None):
    return struct.pack("<HBBII", 0x3753, kind | 0x80, status, seq, len(body) if length is None else length) + body

def serve(cpu, c):
    try:
        while True:
            head = recv_exact(c, 12)
            magic, kind, _, seq, length = struct.unpack("<HBBII", head)
            body = recv_exact(c, length)
            with lock:
                name = KINDS.get(kind, str(kind))
                fault = cpu.faults.get(name, cpu.faults.get("any", "none"))
                status, data = answer(cpu, kind, body)
                details = ""
                if kind == 4:
                    details = " area=%d db=%d start=%d length=%d" % (body[0], struct.unpack("<H", body[2:4])[0],
                                                                   *struct.unpack("<II", body[4:12]))
                out("req %d %s%s" % (cpu.index, name, details))
            if fault == "silent":
                continue
            if fault == "garbage":
                c.sendall(bytes(random.getrandbits(8) for _ in range(40)))
                continue
            if fault == "half":
                c.sendall(frame(kind, 0, seq, b"")[:6])
                reset(c)
                return
            if fault == "huge":
                c.sendall(frame(kind, 0, seq, b"", 0xFFFFFFFF))
                continue
            if fault == "seq":
                c.sendall(frame(kind, status, seq + 1, data))
                continue
            if fault == "status":
                c.sendall(frame(kind, 3, seq, b""))
                continue
            if fault == "short" and kind == 4 and status == 0:
                data = data[:-1]
            elif fault == "long" and kind == 4 and status == 0:
                data = data + b"\x00"
            elif fault == "szlcount" and kind == 2:
                data = data[:6] + struct.pack(">H", 40) + data[8:]
            elif fault == "odd" and kind == 3:
                data = data[:5]
            elif fault == "empty" and kind == 3:
                data = b""
            c.sendall(frame(kind, status, seq, data))
    except (ConnectionError, OSError, struct.error, IndexError):
        pass
    finally:
        with lock:
            if c in cpu.clients:
                cpu.clients.remove(c)
        try:
            c.close()
        except OSError:
            pass

def targets(text):
    return cpus if text == "both" else [cpus[int(text)]]

def command(words):
    global master
    op = words[0]
    if op == "mode":
        for cpu in targets(words[1]):
            cpu.mode = int(words[2])
            other = cpus[1 - cpu.index]
            if master == cpu.index and cpu.mode not in RUN_MODES and other.mode in RUN_MODES:
                master = other.index
    elif op == "master":
        master = int(words[1])
    elif op == "valid":
        for cpu in targets(words[1]):
            cpu.valid = words[2] == "1"
    elif op == "down":
        for cpu in targets(words[1]):
            down(cpu)
    elif op == "up":
        for cpu in targets(words[1]):
            if cpu.listener is None:
                listen(cpu)
    elif op == "fault":
        for cpu in targets(words[1]):
            if words[2] == "none":
                cpu.faults.pop(words[3], None)
            else:
                cpu.faults[words[3]] = words[2]
    elif op == "db":
        for cpu in targets(words[1]):
            cpu.dbs[int(words[2])] = bytearray(int(words[3]))
    elif op == "nodb":
        for cpu in targets(words[1]):
            cpu.dbs.pop(int(words[2]), None)
    elif op == "set":
        area = {"I": 0x81, "E": 0x81, "Q": 0x82, "A": 0x82, "M": 0x83}.get(words[2].upper())
        offset, data = int(words[4]), bytes.fromhex(words[5])
        for cpu in targets(words[1]):
            memory = cpu.areas[area] if area else cpu.dbs[int(words[3])]
            memory[offset:offset + len(data)] = data

def main():
    global port
    if len(sys.argv) > 3:
        port = int(sys.argv[3])
    # A stand-in for tests: it listens on loopback only.
    for address in sys.argv[1:3]:
        if not ipaddress.ip_address(address).is_loopback:
            sys.exit("s7_sim: %s is not a loopback address" % address)
    cpus.extend([Cpu(0, sys.argv[1]), Cpu(1, sys.argv[2])])
    for cpu in cpus:
        listen(cpu)
    out("ready")
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        with lock:
            command(words)
        out("ok " + words[0])
    os._exit(0)

if __name__ == "__main__":
    main()
