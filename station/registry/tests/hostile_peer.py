#!/usr/bin/python3
"""A hostile station on the routers' broker (paho-mqtt), for the two-station test.

It logs in as "intruder" and sends, on the broker form of the service point routers, what no
station should send at both readers of the entry service "EntrySystem": the registrator of the
configuration server ("serverconfig") and the entry client of station 5 ("st05"):
malformed records, records that name another sender, entry messages that are malformed, cut,
oversized or of unknown types, forged messages that name station 5, messages of station 5
overheard on the broker and replayed, random bytes, and a flood.

A second connection plays a good station, 6 ("st06"): it registers before and after all that and
must get its permission each time. Every answer of the registrator is read with struct: the
intruder may get refusals and session queries only, never a permission or a correction.

    hostile_peer.py PORT PASSWORD_FILE [before-login]

With "before-login" it only waits until it overhears station 5 registering (no registrator
answers yet) and sends it a forged refusal, permission, correction and session query, then ends.

The intruder and the good station also send time packets of a reference clock (11 bytes, station
id byte 0): the registrator's time module takes them only from the configuration server's own
station. With "time-source" the script is that source instead: it logs in as "serverconfig" (a
process of the configuration server's station) and sends 60 packets of a clock half a second ahead.

Prints "PEER OK <counts>" and exits 0, or prints the reason and exits 1.
"""
import random
import struct
import sys
import threading
import time

import paho.mqtt.client as mqtt

PORT = int(sys.argv[1])
MODE = sys.argv[3] if len(sys.argv) > 3 else ""
BEFORE_LOGIN = MODE == "before-login"
with open(sys.argv[2]) as f:
    PASSWORD = f.readline().strip()

SERVICE = b"EntrySystem"
MAGIC, VERSION = 0x314D5053, 1
MESSAGE, REGISTER_QUERY, REGISTER_ANSWER, BATCH = 1, 2, 3, 4
TICKS_1601_TO_1970 = 116444736000000000


def fail(reason):
    print("PEER FAILED", reason, flush=True)
    sys.exit(1)


def record(kind, host, service, data, context=b"", body=b""):
    parts = (host, service, data, context, body)
    return struct.pack("<IBBH5I", MAGIC, VERSION, kind, 0, *(len(p) for p in parts)) + b"".join(parts)


def decode(payload):
    """The five texts of a record, or None."""
    if len(payload) < 28:
        return None
    magic, version, kind, _, *lengths = struct.unpack_from("<IBBH5I", payload)
    if magic != MAGIC or version != VERSION or sum(lengths) != len(payload) - 28:
        return None
    texts, at = [], 28
    for n in lengths:
        texts.append(payload[at:at + n])
        at += n
    return kind, texts


def topic(to, frm):
    return f"servicepoint/{to}/EntrySystem/{frm}"


def now_ticks():
    return int(time.time() * 10000000) + TICKS_1601_TO_1970


# The entry messages (little-endian, packed).
def registration(station, start, kind, port=1000, instance=b"st05"):
    return struct.pack("<BBqBI80sI", min(station, 255), 0, start, kind, port, instance, station)


def registration_end(station, start):
    return struct.pack("<BBqB", min(station, 255), 0, start, 2)


def time_packet(number, ticks):
    """A reference clock's packet: number, then the universal time of `ticks` as calendar fields."""
    t = time.gmtime((ticks - TICKS_1601_TO_1970) // 10000000)
    ms = ticks // 10000 % 1000
    return struct.pack("<BBHBBBBBH", 0, number, t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms)


def time_query(station, server_time, shift=0):
    return struct.pack("<BBqqI", min(station, 255), 1, server_time, shift, station)


def correction(station, ms):
    return struct.pack("<BBqI", min(station, 255), 2, ms, station)


def permission(station):
    return struct.pack("<BBBIII60s20s60s20sI", min(station, 255), 3, 1, station, 1000 + station, 1001,
                       b"Forged", b"", b'/prj="prj"', b"", station)


def refusal(station):
    return struct.pack("<BBB4s", min(station, 255), 3, 0, b"")


def session_query(station):
    return struct.pack("<BBI", min(station, 255), 4, station)


class Peer:
    """One login on the broker; keeps what arrives on its subscriptions."""

    def __init__(self, login):
        self.login = login
        self.lock = threading.Lock()
        self.arrived = []
        self.subscribed = threading.Event()
        self.connected = threading.Event()
        self.client = mqtt.Client(client_id=f"hostile-peer-{login}", clean_session=True, protocol=mqtt.MQTTv311)
        self.client.username_pw_set(login, PASSWORD)
        self.client.on_connect = lambda c, u, flags, rc: rc == 0 and self.connected.set()
        self.client.on_subscribe = lambda c, u, mid, qos: self.subscribed.set()
        self.client.on_message = self.on_message
        self.client.connect("127.0.0.1", PORT, keepalive=30)
        self.client.loop_start()
        if not self.connected.wait(30):
            fail(f"{login}: no connection")

    def on_message(self, client, userdata, msg):
        with self.lock:
            self.arrived.append((msg.topic, bytes(msg.payload)))

    def subscribe(self, *filters):
        self.subscribed.clear()
        self.client.subscribe([(f, 1) for f in filters])
        if not self.subscribed.wait(30):
            fail(f"{self.login}: subscription not acknowledged")

    def publish(self, to_topic, payload, qos=0):
        info = self.client.publish(to_topic, payload, qos=qos)
        return info

    def send(self, to, data, context=b"CtrlAccess", qos=0, sender=None):
        """An entry message to host `to` in a well-formed record under this login."""
        host = (sender or self.login).encode()
        return self.publish(topic(to, self.login), record(MESSAGE, host, SERVICE, data, context), qos)

    def flush(self):
        """Waits until the broker has taken everything published so far (a QoS 1 publish after it)."""
        info = self.client.publish(f"servicepoint/nobody/flush/{self.login}", b"", qos=1)
        info.wait_for_publish(60)
        if not info.is_published():
            fail(f"{self.login}: the broker did not acknowledge")

    def taken(self):
        with self.lock:
            out, self.arrived = self.arrived, []
        return out

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def messages_of(payload):
    """The messages of a record (one, or those of a batch), each (host, service, data, context, body);
    None when the record or one of its batch's entries is malformed."""
    d = decode(payload)
    if d is None:
        return None
    kind, texts = d
    if kind == MESSAGE:
        return [texts]
    if kind != BATCH or any(texts[:4]):
        return None
    out, body, at = [], texts[4], 0
    while at < len(body):
        if at + 4 > len(body):
            return None
        (n,) = struct.unpack_from("<I", body, at)
        entry = decode(body[at + 4:at + 4 + n])
        if entry is None or entry[0] != MESSAGE:
            return None
        out.append(entry[1])
        at += 4 + n
    return out


def entry_answers(peer):
    """The registrator's entry messages to `peer`, checked to be well-formed records it sent."""
    out = []
    for t, payload in peer.taken():
        if not t.startswith(f"servicepoint/{peer.login}/EntrySystem/"):
            continue
        messages = messages_of(payload)
        if messages is None:
            fail(f"a malformed record on {t}")
        for host, service, data, context, body in messages:
            if host != b"serverconfig" or not t.endswith("/serverconfig"):
                fail(f"an answer from {host!r} on {t}")
            out.append(data)
    return out


def good_station_registers(good, attempts=30):
    """Station 6 registers until the registrator's permission arrives; checks every field."""
    start = now_ticks()
    for _ in range(attempts):
        good.send("serverconfig", registration(6, start, 0, 1006, b"st06"), qos=1)
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            for data in entry_answers(good):
                if len(data) == 179 and data[2] == 1:
                    sb, typ, en, rec, port, server_port, name, _, prj, _, st = struct.unpack(
                        "<BBBIII60s20s60s20sI", data)
                    if (sb, typ, rec, port, server_port, st) != (6, 3, 6, 1006, 1001, 6):
                        fail(f"a permission with wrong fields {(sb, typ, rec, port, server_port, st)}")
                    if name.rstrip(b"\0") != b"Station6" or prj.rstrip(b"\0") != b'/prj="prj"':
                        fail(f"a permission with wrong texts {name!r} {prj!r}")
                    return
            time.sleep(0.05)
    fail("the good station got no permission")


def overhear(intruder, wanted, kinds):
    """Station 5's entry messages to the registrator (their data), until `wanted` of the types in
    `kinds` arrived."""
    out = []
    deadline = time.monotonic() + 60
    while len(out) < wanted and time.monotonic() < deadline:
        for t, payload in intruder.taken():
            if t == "servicepoint/serverconfig/EntrySystem/st05":
                out += [m[2] for m in messages_of(payload) or [] if len(m[2]) > 1 and m[2][1] in kinds]
        time.sleep(0.05)
    if len(out) < wanted:
        fail("nothing of station 5 overheard")
    return out


def before_login():
    """Forged answers to station 5 while it waits for the registrator's first answer."""
    intruder = Peer("intruder")
    intruder.subscribe("servicepoint/serverconfig/EntrySystem/st05")
    overhear(intruder, 2, (0,))
    for e in (refusal(5), permission(5), correction(5, 3600000), session_query(5), refusal(5)):
        intruder.send("st05", e, qos=1)
        intruder.send("st05", e, qos=1, sender="serverconfig")
    intruder.flush()
    intruder.close()
    print("PEER OK before-login", flush=True)


def time_source():
    """60 packets of a clock half a second ahead, from the configuration server's own station."""
    source = Peer("serverconfig")
    for i in range(60):
        source.send("serverconfig", time_packet(i, now_ticks() + 500 * 10000), qos=1)
        time.sleep(0.01)
    source.flush()
    source.close()
    print("PEER OK time-source", flush=True)


def main():
    if BEFORE_LOGIN:
        before_login()
        return
    if MODE == "time-source":
        time_source()
        return
    rnd = random.Random(25)
    counts = {}

    def count(kind, n=1):
        counts[kind] = counts.get(kind, 0) + n

    intruder = Peer("intruder")
    intruder.subscribe("servicepoint/intruder/EntrySystem/+", "servicepoint/serverconfig/EntrySystem/st05")
    good = Peer("st06")
    good.subscribe("servicepoint/st06/EntrySystem/+")
    good_station_registers(good)

    # Overhears station 5's messages to the registrator (the broker lets every login read).
    overheard = overhear(intruder, 3, (0, 1))

    for to in ("serverconfig", "st05"):
        t = topic(to, "intruder")
        # Malformed records of the router's form.
        good_record = record(MESSAGE, b"intruder", SERVICE, registration(5, now_ticks(), 0))
        malformed = [
            b"", b"\0", b"garbage", good_record[:27], good_record[:-1], good_record + b"x",
            b"XXXX" + good_record[4:],
            good_record[:4] + b"\x02" + good_record[5:],
            good_record[:5] + b"\x09" + good_record[6:],
            struct.pack("<IBBH5I", MAGIC, VERSION, MESSAGE, 0, 0xFFFFFFFF, 0, 0, 0, 0),
            struct.pack("<IBBH5I", MAGIC, VERSION, MESSAGE, 0, 2000, 0, 0, 0, 0) + b"i" * 2000,
            struct.pack("<IBBH5I", MAGIC, VERSION, BATCH, 0, 8, 0, 0, 0, 4) + b"intruder" + b"\xff\xff\xff\xff",
            record(BATCH, b"", b"", b"", b"", struct.pack("<I", 10) + b"short"),
            record(BATCH, b"", b"", b"", b"", struct.pack("<I", 28) + record(REGISTER_QUERY, b"", b"", b"")),
            record(REGISTER_ANSWER, b"intruder", b"", b"", b"1"),
        ]
        for p in malformed:
            intruder.publish(t, p)
        count("malformed", len(malformed))

        # Records that name another sender than the login, or look like the router's own events.
        for sender in ("serverconfig", "st05", "SERVERCONFIG", "st06"):
            intruder.send(to, permission(5), sender=sender)
            intruder.send(to, registration(5, now_ticks(), 0), sender=sender)
            count("forged sender", 2)
        intruder.publish(topic(to, "intruder"),
                         record(MESSAGE, b"intruder", b"loop", b"target=EntrySystem&event=onconnect",
                                b"?host=st05&service=loop"))
        # Topics under another login's name: the broker refuses them.
        for frm in ("serverconfig", "st05"):
            intruder.publish(topic(to, frm), record(MESSAGE, frm.encode(), SERVICE, permission(5)), qos=1)
            intruder.publish(topic(to, frm), record(MESSAGE, frm.encode(), SERVICE, correction(5, 3600000)), qos=1)
            count("foreign topic", 2)

        # Entry messages: empty, unknown types, cut, oversized, id 255 without a full id.
        entries = [b"", b"\x05", b"\x05\x09", b"\x05\xff" + b"\0" * 40]
        for typ, full in ((0, registration(5, now_ticks(), 0)), (0, registration_end(5, now_ticks())),
                          (1, time_query(5, now_ticks())), (2, correction(5, 1000)), (3, permission(5)),
                          (3, refusal(5)), (4, session_query(5))):
            entries += [full[:n] for n in (1, 2, len(full) - 1)]
        entries += [registration(5, now_ticks(), 7), b"\xff\x01" + b"\0" * 5, b"\xff\x02" + b"\0" * 5,
                    b"\xff\x04", session_query(5) + b"\0" * 300, permission(5) + b"\x01" * 22,
                    registration(5, now_ticks(), 0) + b"\x02" * 5000, correction(5, 1) + b"\0" * 200000]
        for e in entries:
            intruder.send(to, e)
        count("malformed entry", len(entries))

        # Forged messages naming station 5 (and station ids around it).
        start = now_ticks()
        forged = [registration(5, start, 0), registration(5, start, 1), registration_end(5, start),
                  time_query(5, now_ticks() + 3600 * 10000000), time_query(5, now_ticks() - 500 * 10000000),
                  time_query(5, 0), time_query(5, -1), time_query(5, 2 ** 63 - 1),
                  permission(5), refusal(5), correction(5, 3600000), correction(5, -86400000),
                  correction(5, 2 ** 63 - 1), correction(5, -2 ** 63), session_query(5),
                  registration(0, start, 0), registration(1, start, 0), registration(255, start, 0),
                  registration(2 ** 32 - 1, start, 0), time_query(1, start), permission(1), correction(0, 100)]
        for e in forged:
            intruder.send(to, e, qos=1)
        count("forged station", len(forged))

        # A reference clock's time packets, an hour ahead, from stations that are no such source.
        for i in range(61):
            packet = time_packet(i, now_ticks() + 3600 * 10000000)
            intruder.send(to, packet, qos=1)
            good.send(to, packet, qos=1)
            count("time packet", 2)

        # Station 5's own messages, overheard, replayed by the intruder and by the good station.
        for e in overheard:
            intruder.send(to, e, qos=1)
            intruder.send(to, e, qos=1)
            good.send(to, e, qos=1)
            count("replayed", 3)

        # Random bytes and mutations of well-formed messages, with random extra texts.
        for _ in range(300):
            if rnd.random() < 0.5:
                e = bytes(rnd.randrange(256) for _ in range(rnd.randrange(0, 240)))
            else:
                e = bytearray(rnd.choice(forged + overheard))
                for _ in range(rnd.randrange(1, 6)):
                    e[rnd.randrange(len(e))] = rnd.randrange(256)
                e = bytes(e)
            ctx = bytes(rnd.randrange(256) for _ in range(rnd.randrange(0, 40)))
            intruder.send(to, e, context=ctx)
            count("fuzz")

        # A flood.
        for i in range(3000):
            intruder.send(to, rnd.choice((registration(5, now_ticks(), i % 2), time_query(5, now_ticks()),
                                          refusal(5), correction(5, 50000))))
        count("flood", 3000)
    intruder.flush()
    good.flush()

    # The good station still gets its permission: the registrator took all that and works on.
    good_station_registers(good)
    time.sleep(1)

    # The intruder got refusals and session queries only.
    answers = entry_answers(intruder)
    for data in answers:
        if len(data) == 7:
            sb, typ, en, _ = struct.unpack("<BBB4s", data)
            if typ != 3 or en != 0:
                fail(f"a 7-byte answer of type {typ} enable {en}")
        elif len(data) == 6:
            sb, typ, st = struct.unpack("<BBI", data)
            if typ != 4 or sb != min(st, 255):
                fail(f"a 6-byte answer of type {typ} for {sb}/{st}")
        else:
            fail(f"the intruder got an answer of {len(data)} bytes: {data[:3]!r}")
    counts["answers"] = len(answers)
    intruder.close()
    good.close()
    print("PEER OK", " ".join(f"{k.replace(' ', '_')}={v}" for k, v in sorted(counts.items())), flush=True)


if __name__ == "__main__":
    main()
