#!/usr/bin/python3
"""A station that breaks the rules: it logs in to the router's broker under its own name and
publishes, in the router's record form, whatever messages it is given to services of other
stations. Exits 0 once the broker took every message.

usage: rogue.py PORT LOGIN PASSWORD_FILE MESSAGES_JSON

MESSAGES_JSON: a list of objects with "host", "service", "fromService", "data", "context" (texts)
and "body" (hex); "from" publishes under another station's name (the broker refuses that).

Record: a packed little-endian header (magic "SPM1", version 1, kind 1 = message, 2 reserved
bytes, the five lengths) followed by the sender's host and service, data, context and body.
Topic: "servicepoint/<to host>/<service>/<from>", names of plain letters and digits here.
"""
import json
import re
import struct
import sys
import threading

import paho.mqtt.client as mqtt

MAGIC = 0x314D5053
PLAIN = re.compile(r"^[A-Za-z0-9._-]+$")


def record(from_host, from_service, data, context, body):
    texts = [from_host.encode("cp1251"), from_service.encode("cp1251"), data.encode("cp1251"),
             context.encode("cp1251"), body]
    header = struct.pack("<IBBH5I", MAGIC, 1, 1, 0, *[len(t) for t in texts])
    return header + b"".join(texts)


def main():
    port, login, password_file, messages_path = sys.argv[1:5]
    with open(password_file) as f:
        password = f.readline().rstrip("\n")
    with open(messages_path) as f:
        messages = json.load(f)
    connected = threading.Event()

    def on_connect(client, userdata, flags, rc):
        if rc == 0:
            connected.set()

    client = mqtt.Client(client_id="rogue-" + login, protocol=mqtt.MQTTv311)
    client.username_pw_set(login, password)
    client.on_connect = on_connect
    client.connect("127.0.0.1", int(port))
    client.loop_start()
    if not connected.wait(60):
        print("the broker refused the login", file=sys.stderr)
        return 1
    for m in messages:
        sender = m.get("from", login)
        assert PLAIN.match(m["host"]) and PLAIN.match(m["service"]) and PLAIN.match(sender)
        topic = "servicepoint/%s/%s/%s" % (m["host"].lower(), m["service"], sender)
        info = client.publish(topic, record(login, m["fromService"], m["data"], m["context"],
                                            bytes.fromhex(m["body"])), qos=1)
        info.wait_for_publish()
    client.disconnect()
    client.loop_stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
