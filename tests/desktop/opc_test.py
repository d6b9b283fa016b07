"""The OPC DA server on the running demonstration: scripts/run-demo --opc runs OpcTagServer as station
2 of the project, linked to station 1; a client of the OPC DA wire (platform/opc/opcda.h: frames
of a 32-bit little-endian length and a JSON object) reads a value of the plant there, twice, and
finds it changed and equal to what station 1's REST API says of the same event."""
import json
import pathlib
import socket
import struct
import tempfile
import unittest

from desktopkit import BUILD
import demo_test
from demo_test import Demo, eventually, get

CLSID = "{43A83C49-8711-46DD-9965-7DE21C57B0F3}"  # Tyvela.OpcTagServer.1
PARAMETER = "Feed pressure"  # analog, the plant's register 1: a sine wave of 90 s
# FILETIME (100 ns since 1601) of the Unix epoch.
EPOCH_TICKS = 116444736000000000
MISSING = [name for name in ("OpcTagServer",) if not (BUILD / "bin" / name).exists()]


class OpcClient:
    """One activated server object over one connection; callbacks are passed over."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.next_id = 0
        self.buffer = b""

    def close(self):
        self.socket.close()

    def _frame(self):
        while True:
            if len(self.buffer) >= 4:
                size = struct.unpack("<I", self.buffer[:4])[0]
                if len(self.buffer) >= 4 + size:
                    frame = json.loads(self.buffer[4:4 + size].decode("utf-8"))
                    self.buffer = self.buffer[4 + size:]
                    return frame
            data = self.socket.recv(65536)
            if not data:
                raise AssertionError("the OPC server closed the connection")
            self.buffer += data

    def call(self, op, **arguments):
        self.next_id += 1
        body = json.dumps(dict(arguments, id=self.next_id, op=op)).encode("utf-8")
        self.socket.sendall(struct.pack("<I", len(body)) + body)
        while True:
            frame = self._frame()
            if frame.get("id") == self.next_id:
                if frame.get("hr", 0) < 0:
                    raise AssertionError(f"{op}: {frame}")
                return frame


def rest_event(port, gid):
    status, body = get(port, f"/api/event/{gid}")
    return json.loads(body) if status == 200 else None


@unittest.skipIf(demo_test.MISSING or MISSING, f"this build lacks {demo_test.MISSING + MISSING}")
class OpcServerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="ulvo-demo-opc-")
        self.work = pathlib.Path(self.folder.name) / "work"
        self.demo = None
        self.client = None

    def tearDown(self):
        if self.client:
            self.client.close()
        reports = demo_test.end_run(self.demo, self.folder)
        if reports:
            self.fail(f"a sanitizer reported in the station:{reports}")

    def test_an_opc_client_reads_a_plant_value_as_the_station_has_it(self):
        self.demo = Demo(self.work, "--opc")
        web = self.demo.port("web")
        opc = self.demo.port("opc")
        status, body = get(web, "/api/list/parameter?begin=0&count=1000")
        gid = next(p["gid"] for p in json.loads(body) if p["name"] == PARAMETER)

        client = self.client = OpcClient(opc)
        self.assertIn("browse", client.call("hello", clsid=CLSID)["ifaces"])
        # Station 1's parameters reach station 2 over the link: its items are named
        # "[GID] Глоб.пар-р.:KIND[NAME]", a parameter of another station by its short name.
        ids = eventually(lambda: [i for i in client.call("browse").get("ids", []) if i.startswith(f"[{gid}] ")] or None,
                         f"the item of {PARAMETER}", deadline=120)
        self.assertIn(f"[{PARAMETER}]", ids[0])
        group = client.call("add_group", name="demo", active=True, rate=500, deadband=0.0)["group"]
        item = client.call("add_items", group=group, items=[{"id": ids[0], "active": True, "client": 7}])["items"][0]
        self.assertEqual(item["hr"], 0, item)
        self.assertEqual(item["vt"], 4, "an analog parameter is a VT_R4 item")
        self.assertEqual(item["rights"], 1, "read only")

        def read():
            value = client.call("read", group=group, source=1, handles=[item["server"]])["items"][0]
            return value if value["hr"] == 0 and value["q"] == 0xC0 else None

        first = eventually(read, "a good value of the item")
        changed = eventually(lambda: (v := read()) and v["v"] != first["v"] and v, "the item's value changed")
        self.assertNotEqual(int(changed["t"]), int(first["t"]))

        # The same event on both roads: a value read between two equal answers of station 1's REST
        # API (nothing new came meanwhile) has their time and value.
        def same_event():
            before = rest_event(web, gid)
            value = read()
            after = rest_event(web, gid)
            if not (before and value and after) or before["time"] != after["time"]:
                return None
            return before, value

        rest, value = eventually(same_event, "an OPC read between two equal REST answers")
        self.assertEqual((int(value["t"]) - EPOCH_TICKS) // 10000, rest["time"], (rest, value))
        # VT_R4 holds the value as a 32-bit float.
        self.assertAlmostEqual(value["v"], rest["value"], delta=1e-5 * max(1.0, abs(rest["value"])))


if __name__ == "__main__":
    unittest.main()
