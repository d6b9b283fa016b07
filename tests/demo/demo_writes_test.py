"""Values written by a web client reach the demonstration's plant: a set-point written over REST and
over the live channel (socket.io) lands in the plant's holding register (read back over Modbus),
then, read back by the driver, in the parameter's value and its history; a string parameter keeps
the text written to it; a write that is no value of its parameter, or one that the plant cannot
hold, is answered with the reason on both roads and goes nowhere."""
import json
import os
import pathlib
import shutil
import signal
import subprocess
import time
import unittest
import urllib.parse
import urllib.request

import demo_test
from demo_test import BUILD, DEADLINE, Demo, Plant, eventually, get, parameter_names

ROOT = demo_test.ROOT
USER, PASSWORD = "writer", "a-writers-password"


def post(port, gid, value, credentials=(USER, PASSWORD)):
    return demo_test.post(port, gid, value, credentials)


def value_of(port, gid):
    return json.loads(get(port, f"/api/event/{gid}")[1])


def history_values(port, gid, since_ms):
    now = int(time.time() * 1000)
    query = urllib.parse.urlencode({"from": since_ms, "to": now + 60_000})
    try:
        status, body = get(port, f"/api/history/{gid}?{query}")
    except OSError:
        return []
    return [point[1] for point in json.loads(body)] if status == 200 else []


@unittest.skipIf(demo_test.MISSING, f"this build lacks the station's programs {demo_test.MISSING}")
class DemoWritesTest(demo_test.DemoCase):
    prefix = "ulvo-demo-writes-"

    def setUp(self):
        super().setUp()
        # The working folder is made here, as the script would make it, with a web account that may
        # write: the web server takes its accounts from the project's web folder (a password in
        # plain text is hashed when the server reads the file).
        shutil.copytree(ROOT / "demo", self.work, ignore=shutil.ignore_patterns("host", "CMakeLists.txt"))
        accounts = [{"name": USER, "pass": PASSWORD, "role": "operator"}]
        (self.work / "web" / "accounts.json").write_text(json.dumps(accounts))

    def write_over_the_channel(self, web_port, gid, value, when="opened", credentials=f"{USER}:{PASSWORD}"):
        """The channel's answer to a fireEvent of `value` (a node client of npm's socket.io-client@2)."""
        if not (shutil.which("npm") and shutil.which("node")):
            self.skipTest("needs node and npm (scripts/install-deps installs them)")
        modules = BUILD / "demo-page-npm"
        subprocess.run(["sh", str(ROOT / "web" / "tests" / "node" / "setup.sh"), str(modules),
                        "socket.io@2", "socket.io-client@2"], check=True)
        run = subprocess.run(["node", str(pathlib.Path(__file__).with_name("write_value.js")),
                              str(modules / "node_modules"), str(web_port + 1), gid, value, credentials,
                              str(DEADLINE), when], capture_output=True, text=True, timeout=DEADLINE + 30)
        self.assertEqual(run.returncode, 0, f"no answer to fireEvent: {run.stdout} {run.stderr}")
        return json.loads(run.stdout.splitlines()[-1])

    def listed(self, demo):
        """The run's web port, its plant and the identifiers of its parameters by name, once it
        lists them all."""
        port = demo.port("web")
        plant = Plant(demo.port("plant"))
        names = sorted(parameter_names())
        eventually(lambda: sorted(demo_test.listed_parameters(port) or []) == names, "the parameter list")
        gids = {r["name"]: r["gid"] for r in json.loads(get(port, "/api/list/parameter?begin=0&count=1000")[1])}
        return port, plant, gids

    def test_written_values_reach_the_plant_the_value_and_the_history(self):
        demo = Demo(self.work)
        try:
            port, plant, gids = self.listed(demo)
            first, second, note = gids["Set-point 1"], gids["Set-point 2"], gids["Operator note"]
            since = int(time.time() * 1000) - 60_000
            # The history records the values it hears while it runs: the writes wait until it keeps
            # the values of a parameter that the plant moves (the station's history subscribes its
            # parameters together when it starts).
            eventually(lambda: history_values(port, gids["Reactor temperature"], since),
                       "the history keeping the plant's values")
            # The plant's own set-points before anything is written.
            before = plant.registers(20, 2)

            # Without an account nothing is written.
            status, _ = post(port, first, "4321", credentials=None)
            self.assertEqual(status, 403)

            # Over REST: the plant's register, then the parameter's value and its history.
            status, body = post(port, first, "42")
            self.assertEqual((status, body), (200, b""))
            eventually(lambda: plant.registers(20, 1) == [42], "the written set-point in the plant's register 20",
                       show=lambda: plant.registers(20, 2))
            eventually(lambda: value_of(port, first)["value"] == 42, "the written set-point as the parameter's value",
                       show=lambda: value_of(port, first))
            self.assertEqual(value_of(port, first)["state"], 1)
            eventually(lambda: 42 in history_values(port, first, since), "the written set-point in the history",
                       show=lambda: history_values(port, first, since))
            self.assertEqual(plant.registers(21, 1), [before[1]], "only the register written to changed")

            # Over the live channel, as a page of an account that may write does.
            answer = self.write_over_the_channel(port, second, "77")
            self.assertTrue(answer["ok"], answer)
            eventually(lambda: plant.registers(21, 1) == [77], "the set-point written over the channel in register 21",
                       show=lambda: plant.registers(20, 2))
            eventually(lambda: value_of(port, second)["value"] == 77, "the channel's set-point as the value",
                       show=lambda: value_of(port, second))
            eventually(lambda: 77 in history_values(port, second, since), "the channel's set-point in the history",
                       show=lambda: history_values(port, second, since))

            # A string parameter keeps the text written to it (not a text of the writer's that went).
            status, _ = post(port, note, "Filter changed by the night shift")
            self.assertEqual(status, 200)
            eventually(lambda: value_of(port, note)["value"] == "Filter changed by the night shift",
                       "the written text as the string parameter's value", show=lambda: value_of(port, note))
            self.assertEqual(value_of(port, note)["state"], 1)
            # It stays readable after other writes and reads came and went.
            post(port, first, "43")
            eventually(lambda: plant.registers(20, 1) == [43], "a second write to the plant")
            self.assertEqual(value_of(port, note)["value"], "Filter changed by the night shift")

            # Writes that cannot be values say why, and nothing reaches the plant.
            status, body = post(port, first, "forty-two")
            self.assertEqual(status, 400, body)
            self.assertIn(b"not a number", body)
            # The reason quotes the text it refuses: as text of the HTML answer, never as markup.
            status, body = post(port, first, "<img src=x onerror=alert(1)>")
            self.assertEqual(status, 400, body)
            self.assertNotIn(b"<img", body)
            self.assertIn(b"&lt;img src=x onerror=alert(1)&gt;", body)
            status, body = post(port, gids["Pump 1 running"], "on")
            self.assertEqual(status, 400, body)
            self.assertIn(b"not a whole number", body)
            answer = self.write_over_the_channel(port, second, "seventy")
            self.assertFalse(answer["ok"], answer)
            self.assertIn("not a number", answer["error"])
            self.assertEqual(plant.registers(20, 2), [43, 77])
            plant.close()
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)

    # Writes that the plant cannot hold: (parameter, value, status, words of the reason). Each is
    # refused on both roads and reaches neither the plant nor the value nor the history.
    REFUSED = [
        ("Set-point 1", "1e9", 400, "does not fit"),         # beyond the register's 16 bits
        ("Set-point 1", "65536", 400, "does not fit"),
        ("Set-point 1", "-5", 400, "does not fit"),          # the register is an unsigned word
        ("Set-point 1", "42.5", 400, "does not fit"),        # it holds whole numbers only
        ("Set-point 1", "nan", 400, "no finite number"),
        ("Set-point 1", "inf", 400, "no finite number"),
        ("Set-point 1", "-inf", 400, "no finite number"),
        ("Set-point 1", "1e40", 400, "beyond the numbers"),  # beyond a single-precision value
        ("Pump 1 running", "2", 400, "does not fit"),        # a coil holds 0 or 1
        ("Door closed", "1", 403, "takes no written value"), # a discrete input of the plant
        ("Reactor temperature", "100", 403, "scales what it reads"),  # would read back as 20
    ]
    REFUSED_ON_THE_CHANNEL = [
        ("Set-point 2", "1e9", 400, "does not fit"),
        ("Set-point 2", "nan", 400, "no finite number"),
        ("Door closed", "0", 403, "takes no written value"),
    ]

    def test_writes_the_plant_cannot_hold_are_refused_and_go_nowhere(self):
        demo = Demo(self.work)
        try:
            port, plant, gids = self.listed(demo)
            since = int(time.time() * 1000) - 60_000
            eventually(lambda: value_of(port, gids["Set-point 1"])["state"] == 1, "the set-point read from the plant")
            before = plant.registers(20, 2)
            for name, value, status, reason in self.REFUSED:
                with self.subTest(road="REST", name=name, value=value):
                    answer, body = post(port, gids[name], value)
                    self.assertEqual(answer, status, body)
                    self.assertIn(reason.encode(), body)
            for name, value, status, reason in self.REFUSED_ON_THE_CHANNEL:
                with self.subTest(road="channel", name=name, value=value):
                    answer = self.write_over_the_channel(port, gids[name], value)
                    self.assertEqual((answer["ok"], answer["status"]), (False, status), answer)
                    self.assertIn(reason, answer["error"])
            # A connection without an account that may write hears so too.
            answer = self.write_over_the_channel(port, gids["Set-point 2"], "50", credentials="nobody:nothing")
            self.assertEqual((answer["ok"], answer["status"]), (False, 403), answer)
            self.assertIn("no account allowed to write", answer["error"])

            # Nothing reached the plant, the values or the history.
            self.assertEqual(plant.registers(20, 2), before)
            self.assertEqual([value_of(port, gids[n])["value"] for n in ("Set-point 1", "Set-point 2")], before)
            refused = {1e9, 65536, -5, 42.5, 1e40, 50}
            for name in ("Set-point 1", "Set-point 2"):
                kept = history_values(port, gids[name], since)
                self.assertFalse([v for v in kept if v is None or v in refused], (name, kept))
            # A value the plant holds is still written: the refusals were for those values alone.
            status, body = post(port, gids["Set-point 1"], "65535")
            self.assertEqual((status, body), (200, b""))
            eventually(lambda: plant.registers(20, 1) == [65535], "the register's largest value in the plant")
            eventually(lambda: value_of(port, gids["Set-point 1"])["value"] == 65535, "read back as written")
            plant.close()
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)

    def test_a_set_point_written_at_station_2_reaches_station_1s_plant_over_the_link(self):
        demo = Demo(self.work, "--two-stations")
        try:
            first_port, second_port = demo.port("web"), demo.port("web2")
            plant = Plant(demo.port("plant"))
            names = sorted(parameter_names())
            eventually(lambda: sorted(demo_test.listed_parameters(second_port, "shortName") or []) == names,
                       "station 2's list of station 1's parameters")
            mirrored = {r["shortName"]: r["gid"]
                        for r in json.loads(get(second_port, "/api/list/parameter?begin=0&count=1000")[1])}
            gid = mirrored["Set-point 1"]
            self.assertEqual(gid.split(".")[0], "1", "a parameter of station 1")
            # Station 2 has the value of station 1's set-point over the link before it writes.
            eventually(lambda: value_of(second_port, gid)["state"] == 1, "station 1's set-point at station 2",
                       show=lambda: value_of(second_port, gid))

            status, body = post(second_port, gid, "4321", credentials=None)
            self.assertEqual(status, 403, body)
            status, body = post(second_port, gid, "57")
            self.assertEqual((status, body), (200, b""))
            eventually(lambda: plant.registers(20, 1) == [57], "the value written at station 2 in the plant's register 20",
                       show=lambda: plant.registers(20, 2))
            eventually(lambda: value_of(first_port, gid)["value"] == 57, "the written value at station 1",
                       show=lambda: value_of(first_port, gid))
            eventually(lambda: value_of(second_port, gid)["value"] == 57, "the written value back at station 2",
                       show=lambda: value_of(second_port, gid))
            # Over station 2's live channel, as its page does once it shows station 1's value.
            second = mirrored["Set-point 2"]
            answer = self.write_over_the_channel(second_port, second, "66", when="live")
            self.assertTrue(answer["ok"], answer)
            eventually(lambda: plant.registers(21, 1) == [66], "the value written on station 2's channel in register 21",
                       show=lambda: plant.registers(20, 2))
            eventually(lambda: value_of(first_port, second)["value"] == 66, "the channel's value at station 1",
                       show=lambda: value_of(first_port, second))
            # A text that is no value of the set-point is refused at station 2 and goes nowhere.
            status, body = post(second_port, gid, "fifty")
            self.assertEqual(status, 400, body)
            self.assertEqual(plant.registers(20, 2), [57, 66])

            # While station 1 does not answer, nothing can take the value: station 2 says so
            # instead of a 200 (station 1 is held stopped, so the run goes on and ends cleanly).
            station1 = int((demo_test.state_folder(self.work) / "run" / "station.pid").read_text())
            os.kill(station1, signal.SIGSTOP)
            try:
                # Station 2 may still hold station 1's last answer a moment after the request
                # before (its data server ends a subscription after the page's request closed it):
                # the write is tried once station 2 shows the value without a state, as it does
                # when station 1 did not answer.
                eventually(lambda: value_of(second_port, gid)["state"] == 0, "station 1 silent at station 2",
                           show=lambda: value_of(second_port, gid))
                status, body = post(second_port, gid, "58")
            finally:
                os.kill(station1, signal.SIGCONT)
            self.assertEqual(status, 503, body)
            self.assertIn(b"station 1 does not answer", body)
            self.assertEqual(plant.registers(20, 2), [57, 66])
            plant.close()
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)


if __name__ == "__main__":
    unittest.main()
