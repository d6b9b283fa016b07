#!/usr/bin/python3
# A simulated LTR server with network crates and LTR11 modules, speaking the wire of
# platform/ltr/ltrapi.h. Prints "port N" once listening on 127.0.0.1 (on the port given as its
# argument, else any), then one line per request:
# "req <name> <details>".
# Commands on standard input, one a line (each answered "ok <command>"):
#   crate <ip> <serial> <type> <interface> <listed 0|1> <ok|stuck|error>
#                            a crate the server knows; listed: in the server's list from the start;
#                            what a connect request brings: status 2 a moment later, 1 for ever, 3
#   module <ip> <slot from 1> <module id>
#   value <ip> <slot> <analog channel 0..31> <code>   the ADC code the channel reads
#   busy <0|1>               the control channel is in use by another client (open answers -10)
#   fail <request> <code>    the next request of that name answers the code
#   garbage <request>        the next reply to that request is malformed (counts beyond the body)
#   hugelen                  the next reply announces a body of 0xFFFFFFFF bytes
#   silent <0|1>             answer nothing
#   drop                     close every client connection
#   burst <ip> <slot> <cycles>  that many cycles of the channel table at once
#   rate <ip> <slot> <cycles per 50 ms>  overrides the pacing (0: back to the set rate)
import os, socket, struct, sys, threading, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import devicesim

NAMES = {1: "open", 2: "version", 3: "discovery", 4: "list", 5: "add", 6: "connect", 7: "info", 8: "modules",
         9: "mark", 20: "config", 21: "setadc", 22: "start", 23: "stop"}
lock = threading.RLock()
crates = {}      # ip text -> dict
busy = False
fails = {}
garbage = set()
hugelen = False
silent = False
clients = []

def out(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

def ip_num(text):
    return struct.unpack(">I", socket.inet_aton(text))[0]

def ip_text(n):
    return socket.inet_ntoa(struct.pack(">I", n))

def crate_by_serial(serial):
    for ip, c in crates.items():
        if c["serial"] == serial:
            return ip, c
    return None, None

class Client:
    def __init__(self, s):
        self.s = s
        self.send_lock = threading.Lock()
        self.crate = None     # ip of the crate or module channel
        self.slot = 0
        self.table = []
        self.rate = 0.0
        self.running = False
        self.gen = 0

    def send(self, kind, body):
        global hugelen
        with self.send_lock:
            length = len(body)
            if kind & 0x80 and hugelen:
                hugelen = False
                length = 0xFFFFFFFF
            try:
                self.s.sendall(struct.pack("<II", kind, length) + body)
            except OSError:
                pass

    def reply(self, kind, status, rest=b""):
        self.send(kind | 0x80, struct.pack("<i", status) + rest)

    def words_for_cycle(self, c):
        words = []
        for i, e in enumerate(self.table):
            phys = (e & 0xF) + (16 if (e >> 4) & 3 == 3 else 0)
            code = c["values"].get((self.slot, phys), 0) & 0xFFFF
            words.append(i << 16 | code)
        return words

    def send_words(self, words):
        for i in range(0, len(words), 200000):
            part = words[i:i + 200000]
            self.send(0x200, struct.pack("<%dI" % len(part), *part))

    def pace(self, gen):
        while self.running and self.gen == gen:
            c = crates.get(self.crate)
            if c is None:
                return
            per = c["pace"].get(self.slot, 0) or max(1, int(round(self.rate * 1000 * 0.05)))
            self.send_words(self.words_for_cycle(c) * per)
            time.sleep(0.05)

    def handle(self, kind, body):
        global busy
        name = NAMES.get(kind, str(kind))
        if silent:
            out("req %s (silent)" % name)
            return
        if name in fails:
            code = fails.pop(name)
            out("req %s fail %d" % (name, code))
            self.reply(kind, code)
            return
        if name in garbage:
            garbage.discard(name)
            out("req %s garbage" % name)
            self.reply(kind, 0, struct.pack("<II", 1000, 1000) + b"\x01\x02")
            return
        if kind == 1:
            serial = body[:16].split(b"\0")[0].decode("latin-1")
            cc, slot, module = struct.unpack("<HHH", body[16:22])
            out("req open %s %d %d %d" % (serial, cc, slot, module))
            if serial == "#SERVER_CONTROL":
                self.reply(kind, -10 if busy else 0)
                return
            ip, c = crate_by_serial(serial)
            if c is None or c["status"] != 2:
                self.reply(kind, -8)
                return
            if module and (slot < 1 or slot > 16 or c["modules"][slot - 1] & 0xFF != 11):
                self.reply(kind, -9)
                return
            self.crate, self.slot = ip, slot
            self.reply(kind, 0)
        elif kind == 2:
            out("req version")
            self.reply(kind, 0, struct.pack("<I", 0x02010300))
        elif kind == 3:
            out("req discovery %d %d %d" % struct.unpack("<III", body[:12]))
            self.reply(kind, 0)
        elif kind == 4:
            want = struct.unpack("<I", body[:4])[0]
            listed = [(ip, c) for ip, c in crates.items() if c["listed"]]
            out("req list %d" % want)
            rest = b"".join(struct.pack("<I16sB", ip_num(ip), c["serial"].encode(), c["status"]) for ip, c in listed[:want])
            self.reply(kind, 0, struct.pack("<II", len(listed), min(want, len(listed))) + rest)
        elif kind == 5:
            ip = ip_text(struct.unpack("<I", body[:4])[0])
            out("req add %s" % ip)
            c = crates.setdefault(ip, new_crate("", 10, 2, "ok"))
            c["listed"] = True
            self.reply(kind, 0)
        elif kind == 6:
            ip = ip_text(struct.unpack("<I", body[:4])[0])
            out("req connect %s" % ip)
            c = crates.get(ip)
            if c is None or not c["listed"]:
                self.reply(kind, -7)
                return
            if c["status"] != 2:
                mode = c["connect"]
                c["status"] = 3 if mode == "error" else 1
                if mode == "ok":
                    threading.Timer(0.3, lambda: c.__setitem__("status", 2)).start()
            self.reply(kind, 0)
        elif kind == 7:
            out("req info")
            c = crates.get(self.crate)
            self.reply(kind, 0, bytes([c["type"], c["iface"]]))
        elif kind == 8:
            out("req modules")
            c = crates.get(self.crate)
            self.reply(kind, 0, struct.pack("<16H", *c["modules"]))
        elif kind == 9:
            out("req mark %d" % struct.unpack("<I", body[:4]))
            self.reply(kind, 0)
        elif kind == 20:
            out("req config %d" % self.slot)
            name = b"LTR11"
            serial = ("1R%06d" % self.slot).encode()
            cal = b"".join(struct.pack("<dd", 0.0, 1.0) for _ in range(4))
            self.reply(kind, 0, name.ljust(16, b"\0") + serial.ljust(24, b"\0") + struct.pack("<H", 0x0203) + cal)
        elif kind == 21:
            n = struct.unpack("<I", body[:4])[0]
            table = list(body[4:4 + n])
            pre, div = struct.unpack("<II", body[36:44])
            out("req setadc %d %s %d %d" % (n, "".join("%02x" % b for b in table), pre, div))
            self.table = table
            self.rate = 15000.0 / ((div + 1) * pre) / n
            self.reply(kind, 0, struct.pack("<d", self.rate))
        elif kind == 22:
            out("req start %d" % self.slot)
            self.running = True
            self.gen += 1
            threading.Thread(target=self.pace, args=(self.gen,), daemon=True).start()
            self.reply(kind, 0)
        elif kind == 23:
            out("req stop %d" % self.slot)
            self.running = False
            self.reply(kind, 0)
        else:
            self.reply(kind, -1)

    def run(self):
        try:
            while True:
                head = self.read(8)
                if head is None:
                    break
                kind, length = struct.unpack("<II", head)
                body = self.read(length) if length else b""
                if body is None:
                    break
                with lock:
                    self.handle(kind, body)
        finally:
            self.running = False
            with lock:
                if self in clients:
                    clients.remove(self)
            self.s.close()

    def read(self, n):
        data = b""
        while len(data) < n:
            try:
                chunk = self.s.recv(n - len(data))
            except OSError:
                return None
            if not chunk:
                return None
            data += chunk
        return data

def new_crate(serial, ctype, iface, connect):
    return {"serial": serial, "type": ctype, "iface": iface, "listed": False, "status": 0, "connect": connect,
            "modules": [0] * 16, "values": {}, "pace": {}}

def command(line):
    global busy, hugelen, silent
    p = line.split()
    if not p:
        return
    with lock:
        if p[0] == "crate":
            c = new_crate(p[2], int(p[3]), int(p[4]), p[6])
            c["listed"] = p[5] == "1"
            crates[p[1]] = c
        elif p[0] == "module":
            crates[p[1]]["modules"][int(p[2]) - 1] = int(p[3])
        elif p[0] == "value":
            crates[p[1]]["values"][(int(p[2]), int(p[3]))] = int(p[4])
        elif p[0] == "busy":
            busy = p[1] == "1"
        elif p[0] == "fail":
            fails[p[1]] = int(p[2])
        elif p[0] == "garbage":
            garbage.add(p[1])
        elif p[0] == "hugelen":
            hugelen = True
        elif p[0] == "silent":
            silent = p[1] == "1"
        elif p[0] == "drop":
            for cl in list(clients):
                cl.running = False
                try:
                    cl.s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        elif p[0] == "rate":
            crates[p[1]]["pace"][int(p[2])] = int(p[3])
    if p[0] == "burst":
        for cl in list(clients):
            if cl.crate == p[1] and cl.slot == int(p[2]) and cl.running:
                cl.send_words(cl.words_for_cycle(crates[p[1]]) * int(p[3]))
    out("ok " + p[0])

def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    devicesim.serve("127.0.0.1", port, 16, Client, clients, lock, command, out)

main()
