#!/usr/bin/python3
# A simulated OPC DA host speaking the wire of platform/opc/opcda.h. Prints "port N" once
# listening on the address given as first argument (default 127.0.0.1) and the port given as
# second (default any), then one line per request: "req <op> <details>" (details cut at 200
# characters; none at all with a third argument "quiet", for runs whose reader is too busy to read
# them).
# Commands on standard input, one a line, each answered "ok <command>":
#   server <clsid> <progid> [catid,...]    a server class (default category: DA 2.0)
#   ifaces <clsid> <name,...>              interfaces it offers (browse props async2 cpc callback)
#   noprogid <clsid>                       its ProgID cannot be read (details fails)
#   tag <id> <vt> <value> [quality] [filetime] [rights]  a tag (value "-" for none); changes of
#                                          an existing tag reach the subscribed groups
#   tags <prefix> <count> <vt> <value>     tags <prefix>0 .. <prefix><count-1> at once
#   quality <id> <q>
#   state <n>                              the server state that status reports
#   vendor <text...>
#   fail <op> <hr>                         the next request of that op answers hr
#   failkeep <op> <hr>                     every request of that op answers hr (0: no more)
#   itemfail <op> <id> <hr>                that item fails in that op until cleared (hr 0)
#   garbage <op>                           the next answer to op is bytes that are no frame
#   badcount <op>                          the next answer to op has one array entry too few
#   dupclient                              the next read answers its first item twice
#   unknownclient                          the next read answers an unknown client handle
#   silent <0|1>                           answer nothing
#   delay <ms>                             wait before every answer
#   callback <raw json>                    sends a callback frame to every advised connection
#   drop                                   close every client connection
import ipaddress, json, os, socket, struct, sys, threading, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import devicesim

lock = threading.RLock()
DA20 = "{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}"
servers = {}        # clsid -> {"progid", "cats", "ifaces", "noprogid"}
tags = {}           # id -> {"vt","v","q","t","rights"}
fails = {}
failkeep = {}
itemfails = {}      # (op, id) -> hr
garbage = set()
badcount = set()
flags = {"dupclient": False, "unknownclient": False, "silent": False, "delay": 0}
state = [1]
vendor = ["Simulated OPC host"]
clients = []
START = 133000000000000000
QUIET = len(sys.argv) > 3 and sys.argv[3] == "quiet"

def out(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

def now_ft():
    return int(time.time() * 10000000) + 116444736000000000

def upper(text):
    return text.upper() if text.startswith("{") else "{" + text.upper() + "}"

def value_of(tag):
    v = {"vt": tag["vt"]}
    if tag["vt"] not in (0, 1):
        v["v"] = tag["v"]
    return v

def parse_value(vt, text):
    if text == "-" or vt in (0, 1):
        return None
    if vt == 8:
        return text
    if vt in (4, 5, 7):
        return float(text)
    if vt in (20, 21, 6):
        return str(int(text))
    return int(text)

class Group:
    def __init__(self, handle, name, active, rate):
        self.handle = handle
        self.name = name
        self.active = active
        self.rate = rate
        self.items = {}      # server handle -> (tag id, client handle)
        self.next_item = 1
        self.cookie = 0

class Client:
    def __init__(self, s):
        self.s = s
        self.send_lock = threading.Lock()
        self.groups = {}
        self.next_group = 1
        self.clsid = None

    def send(self, obj, raw=None):
        body = raw if raw is not None else json.dumps(obj).encode()
        with self.send_lock:
            try:
                self.s.sendall(struct.pack("<I", len(body)) + body if raw is None else raw)
            except OSError:
                pass

    def answer(self, op, rid, hr, **rest):
        if op in garbage:
            garbage.discard(op)
            self.send(None, raw=b"\xff\xff\xff\x7fgarbage")
            return
        msg = {"id": rid, "hr": hr}
        msg.update(rest)
        if op in badcount:
            badcount.discard(op)
            for k, v in msg.items():
                if isinstance(v, list) and v:
                    msg[k] = v[:-1]
        self.send(msg)

    def callback(self, kind, group, tid, items):
        self.send({"cb": kind, "group": group, "tid": tid, "items": items})

    def item_state(self, tid, client, op):
        tag = tags.get(tid)
        hr = itemfails.get((op, tid), 0)
        if tag is None:
            return {"client": client, "hr": 0xC0040007}
        if hr:
            return {"client": client, "hr": hr}
        st = {"client": client, "hr": 0, "q": tag["q"], "t": str(tag["t"])}
        st.update(value_of(tag))
        return st

    def handle(self, req):
        op = req.get("op")
        rid = req.get("id")
        # Details are cut short: the reader of these lines may be busy waiting for the answer.
        details = json.dumps({k: v for k, v in req.items() if k not in ("op", "id")}, sort_keys=True)
        if not QUIET:
            out("req %s %s" % (op, details if len(details) <= 200 else details[:200] + "..."))
        if flags["silent"]:
            return
        if flags["delay"]:
            time.sleep(flags["delay"] / 1000.0)
        if op in fails:
            self.answer(op, rid, fails.pop(op))
            return
        if op in failkeep:
            self.answer(op, rid, failkeep[op])
            return
        with lock:
            self.dispatch(op, rid, req)

    def dispatch(self, op, rid, req):
        if op == "hello":
            c = upper(req["clsid"])
            if c not in servers:
                return self.answer(op, rid, 0x80040154)
            self.clsid = c
            return self.answer(op, rid, 0, ifaces=servers[c]["ifaces"])
        if op == "classes":
            cat = upper(req["catid"])
            return self.answer(op, rid, 0, clsids=[c for c, s in servers.items() if cat in s["cats"]])
        if op == "details":
            s = servers.get(upper(req["clsid"]))
            if s is None or s["noprogid"]:
                return self.answer(op, rid, 0x80040154)
            return self.answer(op, rid, 0, progid=s["progid"], name=s["progid"] + " server")
        if op == "clsid":
            for c, s in servers.items():
                if s["progid"].lower() == req["progid"].lower():
                    return self.answer(op, rid, 0, clsid=c)
            return self.answer(op, rid, 0x80040154)
        if op == "status":
            n = now_ft()
            return self.answer(op, rid, 0, start=str(START), now=str(n), last=str(n), state=state[0],
                               groups=len(self.groups), bw=0, major=2, minor=5, build=77, vendor=vendor[0])
        if op == "browse":
            return self.answer(op, rid, 0, ids=sorted(tags.keys()))
        if op == "add_group":
            g = Group(self.next_group, req["name"], req["active"], int(req["rate"]))
            self.next_group += 1
            self.groups[g.handle] = g
            return self.answer(op, rid, 0, group=g.handle, rate=max(g.rate, 10))
        g = self.groups.get(req.get("group"))
        if op in ("props", "prop_values"):
            tag = tags.get(req["item"])
            if tag is None:
                return self.answer(op, rid, 0xC0040007)
            if op == "props":
                return self.answer(op, rid, 0, props=[{"id": 1, "desc": "Item Canonical DataType", "vt": 2},
                                                      {"id": 2, "desc": "Item Value", "vt": tag["vt"]},
                                                      {"id": 3, "desc": "Item Quality", "vt": 2}])
            vals = []
            for p in req["props"]:
                if p == 1:
                    vals.append({"hr": 0, "vt": 2, "v": tag["vt"]})
                elif p == 2:
                    v = value_of(tag); v["hr"] = 0; vals.append(v)
                elif p == 3:
                    vals.append({"hr": 0, "vt": 2, "v": tag["q"]})
                else:
                    vals.append({"hr": 0xC0040203})
            return self.answer(op, rid, 0, values=vals)
        if g is None:
            return self.answer(op, rid, 0x80070057)
        if op == "remove_group":
            del self.groups[g.handle]
            return self.answer(op, rid, 0)
        if op == "set_state":
            if "rate" in req: g.rate = int(req["rate"])
            if "active" in req: g.active = req["active"]
            return self.answer(op, rid, 0, rate=g.rate)
        if op == "add_items":
            res = []
            refused = 0
            for it in req["items"]:
                hr = itemfails.get(("add_items", it["id"]), 0)
                if it["id"] not in tags:
                    hr = 0xC0040007
                if hr:
                    res.append({"hr": hr}); refused += 1
                    continue
                h = g.next_item; g.next_item += 1
                g.items[h] = (it["id"], it["client"])
                res.append({"hr": 0, "server": h, "vt": tags[it["id"]]["vt"], "rights": tags[it["id"]]["rights"]})
            return self.answer(op, rid, 1 if refused else 0, items=res)
        if op == "remove_items":
            errs = []
            for h in req["handles"]:
                errs.append(0 if g.items.pop(h, None) else 0xC0040001)
            return self.answer(op, rid, 0, errors=errs)
        if op == "read":
            states = []
            for h in req["handles"]:
                if h not in g.items:
                    states.append({"hr": 0xC0040001}); continue
                tid, client = g.items[h]
                states.append(self.item_state(tid, client, "read"))
            if flags["dupclient"] and len(states) >= 2:
                flags["dupclient"] = False
                states[1] = dict(states[1]); states[1]["client"] = states[0].get("client", 0)
            if flags["unknownclient"] and states:
                flags["unknownclient"] = False
                states[-1] = dict(states[-1]); states[-1]["client"] = 0x7FFF0000
            return self.answer(op, rid, 0, items=states)
        if op in ("write", "async_write"):
            errs = []
            done = []
            for h, v in zip(req["handles"], req["values"]):
                if h not in g.items:
                    errs.append(0xC0040001); continue
                tid, client = g.items[h]
                hr = itemfails.get((op, tid), 0)
                if not hr and not (tags[tid]["rights"] & 2):
                    hr = 0xC0040006
                if not hr:
                    tags[tid]["vt"] = v["vt"]; tags[tid]["v"] = v.get("v"); tags[tid]["t"] = now_ft()
                    if not QUIET:
                        out("wrote %s %s %s" % (tid, v["vt"], json.dumps(v.get("v"))))
                errs.append(hr)
                if not hr or op == "async_write":
                    done.append((client, hr))
            if op == "write":
                return self.answer(op, rid, 0, errors=errs)
            self.answer(op, rid, 0, cancel=rid, errors=errs)
            ok = [{"client": c, "hr": hr} for c, hr in done if hr == 0]
            if ok and g.cookie:
                self.callback("write", g.handle, req["tid"], ok)
            notify_change([t for t in tags])
            return
        if op == "async_read":
            errs = []
            items = []
            for h in req["handles"]:
                if h not in g.items:
                    errs.append(0xC0040001); continue
                tid, client = g.items[h]
                st = self.item_state(tid, client, "async_read")
                errs.append(st["hr"] if st["hr"] else 0)
                if not st["hr"]:
                    items.append(st)
            self.answer(op, rid, 0, cancel=rid, errors=errs)
            if items and g.cookie:
                self.callback("read", g.handle, req["tid"], items)
            return
        if op == "refresh":
            self.answer(op, rid, 0, cancel=rid)
            items = [self.item_state(t, c, "refresh") for t, c in g.items.values()]
            if g.cookie:
                self.callback("data", g.handle, req["tid"], items)
            return
        if op == "advise":
            g.cookie = 1000 + g.handle
            return self.answer(op, rid, 0, cookie=g.cookie)
        if op == "unadvise":
            g.cookie = 0
            return self.answer(op, rid, 0)
        return self.answer(op, rid, 0x80004001)

    def run(self):
        buf = b""
        try:
            while True:
                data = self.s.recv(65536)
                if not data:
                    break
                buf += data
                while len(buf) >= 4:
                    n = struct.unpack("<I", buf[:4])[0]
                    if len(buf) < 4 + n:
                        break
                    req = json.loads(buf[4:4 + n])
                    buf = buf[4 + n:]
                    self.handle(req)
        except (OSError, ValueError):
            pass
        with lock:
            if self in clients:
                clients.remove(self)
        try:
            self.s.close()
        except OSError:
            pass

def notify_change(ids):
    with lock:
        for c in list(clients):
            for g in c.groups.values():
                if not g.cookie or not g.active:
                    continue
                items = [c.item_state(t, cl, "data") for t, cl in g.items.values() if t in ids]
                if items:
                    c.callback("data", g.handle, 0, items)

def command(line):
    parts = line.split()
    if not parts:
        return
    cmd = parts[0]
    with lock:
        if cmd == "server":
            cats = [upper(c) for c in parts[3].split(",")] if len(parts) > 3 else [DA20]
            servers[upper(parts[1])] = {"progid": parts[2], "cats": cats, "noprogid": False,
                                        "ifaces": ["browse", "props", "async2", "cpc", "callback"]}
        elif cmd == "ifaces":
            servers[upper(parts[1])]["ifaces"] = [x for x in (parts[2] if len(parts) > 2 else "").split(",") if x]
        elif cmd == "noprogid":
            servers[upper(parts[1])]["noprogid"] = True
        elif cmd == "tag":
            vt = int(parts[2])
            tag = tags.get(parts[1], {"q": 0xC0, "rights": 3})
            tag["vt"] = vt
            tag["v"] = parse_value(vt, parts[3])
            tag["q"] = int(parts[4], 0) if len(parts) > 4 else tag["q"]
            tag["t"] = int(parts[5]) if len(parts) > 5 else now_ft()
            tag["rights"] = int(parts[6]) if len(parts) > 6 else tag["rights"]
            known = parts[1] in tags
            tags[parts[1]] = tag
            if known:
                notify_change([parts[1]])
        elif cmd == "tags":
            vt = int(parts[3])
            for i in range(int(parts[2])):
                tags[parts[1] + str(i)] = {"vt": vt, "v": parse_value(vt, parts[4]), "q": 0xC0, "t": now_ft(), "rights": 3}
        elif cmd == "quality":
            tags[parts[1]]["q"] = int(parts[2], 0)
            notify_change([parts[1]])
        elif cmd == "state":
            state[0] = int(parts[1])
        elif cmd == "vendor":
            vendor[0] = " ".join(parts[1:])
        elif cmd == "fail":
            fails[parts[1]] = int(parts[2], 0)
        elif cmd == "failkeep":
            hr = int(parts[2], 0)
            if hr:
                failkeep[parts[1]] = hr
            else:
                failkeep.pop(parts[1], None)
        elif cmd == "itemfail":
            hr = int(parts[3], 0)
            if hr:
                itemfails[(parts[1], parts[2])] = hr
            else:
                itemfails.pop((parts[1], parts[2]), None)
        elif cmd == "garbage":
            garbage.add(parts[1])
        elif cmd == "badcount":
            badcount.add(parts[1])
        elif cmd in ("dupclient", "unknownclient"):
            flags[cmd] = True
        elif cmd == "silent":
            flags["silent"] = parts[1] == "1"
        elif cmd == "delay":
            flags["delay"] = int(parts[1])
        elif cmd == "callback":
            body = line.split(None, 1)[1].encode()
            for c in list(clients):
                c.send(None, raw=struct.pack("<I", len(body)) + body)
        elif cmd == "drop":
            for c in list(clients):
                try:
                    c.s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
    out("ok " + cmd)

def main():
    address = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    # A stand-in for tests: it listens on loopback only.
    if not ipaddress.ip_address(address).is_loopback:
        sys.exit("opc_sim: %s is not a loopback address" % address)
    devicesim.serve(address, port, 64, Client, clients, lock, lambda line: command(line.strip()), out)

main()
