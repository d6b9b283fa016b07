#!/usr/bin/python3
# A client of the OPC DA wire (platform/opc/opcda.h), written from that header alone, driven by a
# test through commands on standard input, each answered "ok <command>" once done:
#   connect <n> <port> [address]     opens connection n (prints "connected n" or "refused n")
#   call <n> <json>                  sends the request (its "id" added) and waits up to 10 s for the
#                                    answer: "ans <n> <answer json>" (or "noanswer <n>")
#   send <n> <json>                  sends the request without waiting
#   raw <n> <hex>                    sends these bytes as they are
#   deaf <n> <0|1>                   stops (1) or resumes (0) reading the connection
#   close <n>
# Callbacks print "cb <n> <json>"; the end of a connection prints "closed <n>". JSON is printed
# compact with sorted keys.
import json, socket, struct, sys, threading, time

lock = threading.Lock()
conns = {}

def out(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

def dump(obj):
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False)

class Conn:
    def __init__(self, name, s):
        self.name = name
        self.s = s
        self.next_id = 1
        self.answers = {}
        self.cond = threading.Condition()
        self.deaf = threading.Event()
        self.alive = True
        threading.Thread(target=self.reader, daemon=True).start()

    def reader(self):
        buf = b""
        try:
            while True:
                while self.deaf.is_set():
                    time.sleep(0.01)
                data = self.s.recv(65536)
                if not data:
                    break
                buf += data
                while len(buf) >= 4:
                    n = struct.unpack("<I", buf[:4])[0]
                    if len(buf) < 4 + n:
                        break
                    frame = json.loads(buf[4:4 + n].decode("utf-8"))
                    buf = buf[4 + n:]
                    if "cb" in frame:
                        out("cb %s %s" % (self.name, dump(frame)))
                    else:
                        with self.cond:
                            self.answers[frame.get("id")] = frame
                            self.cond.notify_all()
        except (OSError, ValueError):
            pass
        self.alive = False
        with self.cond:
            self.cond.notify_all()
        out("closed %s" % self.name)

    def send(self, obj):
        body = json.dumps(obj).encode("utf-8")
        self.s.sendall(struct.pack("<I", len(body)) + body)

    def call(self, obj):
        rid = self.next_id
        self.next_id += 1
        obj["id"] = rid
        try:
            self.send(obj)
        except OSError:
            return None
        with self.cond:
            self.cond.wait_for(lambda: rid in self.answers or not self.alive, timeout=10)
            return self.answers.pop(rid, None)

def command(line):
    parts = line.split(None, 2)
    cmd = parts[0]
    name = parts[1] if len(parts) > 1 else ""
    rest = parts[2] if len(parts) > 2 else ""
    if cmd == "connect":
        args = rest.split()
        address = args[1] if len(args) > 1 else "127.0.0.1"
        try:
            s = socket.create_connection((address, int(args[0])), timeout=10)
            s.settimeout(None)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conns[name] = Conn(name, s)
            out("connected %s" % name)
        except OSError:
            out("refused %s" % name)
    elif cmd == "call":
        answer = conns[name].call(json.loads(rest))
        out("ans %s %s" % (name, dump(answer)) if answer is not None else "noanswer %s" % name)
    elif cmd == "send":
        obj = json.loads(rest)
        obj.setdefault("id", 100000)
        try:
            conns[name].send(obj)
        except OSError:
            pass
    elif cmd == "raw":
        try:
            conns[name].s.sendall(bytes.fromhex(rest))
        except OSError:
            pass
    elif cmd == "deaf":
        if rest.strip() == "1":
            conns[name].deaf.set()
        else:
            conns[name].deaf.clear()
    elif cmd == "close":
        c = conns.pop(name, None)
        if c:
            try:
                c.s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            c.s.close()
    out("ok %s" % cmd)

for line in sys.stdin:
    line = line.strip()
    if line:
        command(line)
