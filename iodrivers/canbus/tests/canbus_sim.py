#!/usr/bin/python3
# A simulated network CAN adapter with its bus, speaking the wire of platform/canadapter/vs_can_api.h.
# Prints "port N" once listening on 127.0.0.1 (or the address given as its argument), then one line per message from the client:
#   "frame <id hex> <len> <data hex>", "speed <code>", "mode <value>", "flagsq".
# Commands on standard input, one a line:
#   send <id hex> <len> [<data hex>]   a frame from the bus
#   burst <count> <id hex> [<first>]    that many frames at once, time stamps counting from <first>
#   every <ms> <id hex>                 a frame every <ms> ms from now on ("every 0 <id>" ends it)
#   flags <hex>                         the flags word the next queries answer
#   drop                                close the client's connection
#   node <n> <alive 0|1>                converter node n on the bus; with alive 1 it sends its alive
#                                       frame (0x1E000000 + n << 7) every 100 ms
#   value <n> <address> <v>             the 16-bit value node n reports for a parameter address
# A node answers the master's frames: a channel request (0x07000000 + channel << 20 + n << 7,
# data 0x43, period word, 0, 0, 0, address) books the channel, a channel start (0x06010000 +
# n << 7) makes it send every booked channel's data frame (0x10000000 + channel << 20 + n << 7,
# data 0, 0, 0, value hi, lo) at the booked period ((word - 2) / 4 ms), a channel cancel (a
# request with 8 zero bytes) drops the channel, a node stop (0x05010000 + n << 7) stops it.
import socket, struct, sys, threading, time

lock = threading.Lock()
send_lock = threading.Lock()   # whole messages: several threads send
client = None
flags = 0
periodic = {}
nodes = {}   # n -> {"alive": bool, "values": {address: v}, "channels": {channel: (address, ms)}, "running": bool}

def node(n):
    return nodes.setdefault(n, {"alive": False, "values": {}, "channels": {}, "running": False, "gen": 0})

def node_frame(fid, data):
    n = (fid >> 7) & 0xFF
    if n not in nodes:
        return
    nd = nodes[n]
    if fid & 0xFF000000 == 0x07000000 and fid & 0x000F8000 == 0 and fid & 0x7F == 0:
        ch = (fid >> 20) & 0xF
        if len(data) == 8 and data[0] == 0x43:
            word = data[1] << 8 | data[2]
            nd["channels"][ch] = (data[6] << 8 | data[7], max(1, (word - 2) // 4))
        else:
            nd["channels"].pop(ch, None)
    elif fid & ~(0xFF << 7) == 0x06010000:
        if not nd["running"]:
            nd["running"] = True
            nd["gen"] += 1
            threading.Thread(target=node_data, args=(n, nd["gen"]), daemon=True).start()
    elif fid & ~(0xFF << 7) == 0x05010000:
        nd["running"] = False
        nd["channels"].clear()

def node_data(n, gen):
    nd = nodes[n]
    due = {}
    while nd["running"] and nd["gen"] == gen:
        now = time.monotonic()
        for ch, (address, ms) in list(nd["channels"].items()):
            if due.get(ch, 0) <= now:
                v = nd["values"].get(address, 0) & 0xFFFF
                send(1, frame_body(0x10000000 | ch << 20 | n << 7, bytes([0, 0, 0, v >> 8, v & 0xFF])))
                due[ch] = now + ms / 1000.0
        time.sleep(0.01)

def node_alive(n):
    while nodes[n]["alive"]:
        send(1, frame_body(0x1E000000 | n << 7, b""))
        time.sleep(0.1)

def out(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

def frame_body(fid, data, ts=0):
    data = bytes(data[:8])
    return struct.pack("<IB8sBH", fid, len(data), data.ljust(8, b"\0"), 2, ts)

def send(kind, body):
    # A client that connected may not be accepted yet: wait for it a while.
    deadline = time.monotonic() + 10
    while client is None and time.monotonic() < deadline:
        time.sleep(0.01)
    c = client
    if c is None:
        return
    try:
        with send_lock:
            c.sendall(struct.pack("<I", kind) + body)
    except OSError:
        pass

def serve(listener):
    global client
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        client = conn
        buf = b""
        while True:
            try:
                chunk = conn.recv(4096)
            except OSError:
                break
            if not chunk:
                break
            buf += chunk
            while len(buf) >= 20:
                msg, buf = buf[:20], buf[20:]
                kind, = struct.unpack("<I", msg[:4])
                body = msg[4:]
                if kind == 1:
                    fid, size = struct.unpack("<IB", body[:5])
                    size = min(size, 8)
                    out("frame %08x %d %s" % (fid, size, body[5:5 + size].hex()))
                    node_frame(fid, body[5:5 + size])
                elif kind == 2:
                    out("speed %d" % struct.unpack("<I", body[:4]))
                elif kind == 4:
                    out("mode %d" % struct.unpack("<I", body[:4]))
                elif kind == 3:
                    out("flagsq")
                    send(5, struct.pack("<I", flags) + b"\0" * 12)
        if client is conn:
            client = None
        try:
            conn.close()
        except OSError:
            pass

def ticker(fid, period):
    while periodic.get(fid) == period:
        send(1, frame_body(fid, b""))
        time.sleep(period / 1000.0)

listener = socket.socket()
listener.bind((sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1", 0))
listener.listen(4)
threading.Thread(target=serve, args=(listener,), daemon=True).start()
out("port %d" % listener.getsockname()[1])

for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "send":
        data = bytes.fromhex(w[3]) if len(w) > 3 else b""
        body = frame_body(int(w[1], 16), data)
        body = body[:4] + bytes([int(w[2])]) + body[5:]
        send(1, body)
    elif w[0] == "burst":
        first = int(w[3]) if len(w) > 3 else 0
        for i in range(first, first + int(w[1])):
            send(1, frame_body(int(w[2], 16), bytes([i & 0xFF]), i & 0xFFFF))
    elif w[0] == "every":
        fid, period = int(w[2], 16), int(w[1])
        periodic[fid] = period
        if period > 0:
            threading.Thread(target=ticker, args=(fid, period), daemon=True).start()
    elif w[0] == "node":
        nd = node(int(w[1]))
        was = nd["alive"]
        nd["alive"] = w[2] == "1"
        if nd["alive"] and not was:
            threading.Thread(target=node_alive, args=(int(w[1]),), daemon=True).start()
    elif w[0] == "value":
        node(int(w[1]))["values"][int(w[2])] = int(w[3])
    elif w[0] == "flags":
        flags = int(w[1], 16)
    elif w[0] == "drop":
        c = client
        if c is not None:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
    out("ok %s" % w[0])
