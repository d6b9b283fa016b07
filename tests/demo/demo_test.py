"""scripts/run-demo end to end: what it starts answers, follows the plant, and is gone afterwards."""
import atexit
import base64
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from pymodbus.client import ModbusTcpClient

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench" / "demo"))
import benchstate  # noqa: E402
SCRIPT = ROOT / "scripts" / "run-demo"
DEADLINE = 120  # seconds for anything the demonstration must do once
BUILD = pathlib.Path(os.environ.get("ULVO_BUILD_DIR", ROOT / "build"))
# The station's programs; a build of some folders only (the sanitizer builds) lacks them.
STATION = ["DemoStation", "StationService", "DataNexus.so", "DeviceSupervisor.so", "StationGate.so", "HttpGate.so", "HistoryFeeder.so",
           "lgst.so", "ServicePoint.so", "SyncRelay.so"]
MISSING = [name for name in STATION if not (BUILD / "bin" / name).exists()]


def state_folder(work):
    """The folder beside a working folder where scripts/run-demo keeps the machine's stores of the
    station (machine/), the running processes' files (run/) and their logs (log/)."""
    work = pathlib.Path(work)
    return work.parent / (work.name + ".state")


def eventually(check, what, deadline=DEADLINE, show=None):
    """The first true value of check(); on failure `show()`, when given, tells what was there."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    seen = f" (last seen: {show()})" if show else ""
    raise AssertionError(f"never happened: {what}{seen}")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child of the script that ended but was not reaped yet counts as gone.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


# Every run a case started: whatever a failed case left running is ended when the tests end.
RUNS = []
atexit.register(lambda: [run.stop() for run in RUNS])


# Set in a case's run inside a network namespace of its own (see DemoCase.ran_in_own_network).
OWN_NETWORK = "ULVO_DEMO_TEST_OWN_NETWORK"
if os.environ.get(OWN_NETWORK) == "1":
    # Such a case that outlasts its time is sent SIGTERM: it ends as on an error, and the runs it
    # started are stopped before their namespace goes.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))


def own_network_command():
    """The command that runs the program given after it in a network namespace of its own, whose
    loopback (down in a new namespace) it brings up first; (None, why) where this machine allows
    none. As root the namespace is only a network's (`unshare -n`); any other user takes a user
    namespace with it (`unshare -rn`), whose root may bring its own loopback up."""
    unshare = shutil.which("unshare")
    ip = shutil.which("ip") or next((p for p in ("/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip") if os.access(p, os.X_OK)), None)
    if not unshare:
        return None, "unshare is missing (the util-linux package)"
    if not ip:
        return None, "ip is missing (the iproute2 package)"
    flags = "-n" if os.geteuid() == 0 else "-rn"
    command = [unshare, flags, "--", "/bin/sh", "-c", f'"{ip}" link set lo up && exec "$@"', "own-network"]
    try:
        trial = subprocess.run([*command, "/bin/true"], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, f"`unshare {flags}` could not run: {e}"
    if trial.returncode != 0:
        why = trial.stderr.strip().splitlines()
        return None, f"`unshare {flags}` is refused here: {why[-1] if why else f'exit {trial.returncode}'}"
    return command, None


# A loopback port free now and the descriptor of its machine lock, as the test programs' port picker
# takes one (bench/demo/benchstate.py, which the benchmarks' short runs beside the tests use too).
locked_free_port = benchstate.locked_port


class Demo:
    """One run of the script on a working folder."""

    def __init__(self, work, *args, env=None):
        self.work = pathlib.Path(work)
        self._link_port_lock = None
        # The port files of an earlier run on the same folder go first: a run that follows a killed
        # one within a second would otherwise pass a time check with the old run's file, and its
        # web server is on another port whenever the old one's was still held (a connection of the
        # killed server waiting out its close keeps 8080 from the next run's bind check).
        for stale in (state_folder(self.work) / "run").glob("*.port"):
            stale.unlink()
        env = dict(os.environ, ULVO_DEMO_DIR=str(self.work), ULVO_DEMO_SKIP_BUILD="1", **(env or {}))
        if "ULVO_STATION1_PORT" not in env:
            # The station of every run is station 1, which listens for other stations' links on
            # 1001 unless ULVO_STATION1_PORT moves it (for both stations of a two-station run
            # alike). A developer's demonstration beside the tests holds 1001: every run takes a
            # free port of its own instead, held until the run ends.
            port, self._link_port_lock = locked_free_port()
            env["ULVO_STATION1_PORT"] = str(port)
        self.station_one_port = int(env.get("ULVO_STATION1_PORT") or 1001)
        if os.environ.get(OWN_NETWORK) != "1":
            # The machine's 8080 and 8081 may be taken at any moment (a developer's demonstration
            # starting beside the tests takes them after this run found them free): only a run in a
            # network namespace of its own can rely on them.
            env["ULVO_DEMO_ANY_PORTS"] = "1"
        env.setdefault("ULVO_BUILD_DIR", str(ROOT / "build"))
        # The script passes on lines of the programs' logs, which need not be UTF-8 (the station's
        # traces are Windows-1251): a byte that does not decode must not hide why a run ended.
        self.process = subprocess.Popen([str(SCRIPT), *args], env=env, cwd=str(ROOT), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="backslashreplace",
                                        start_new_session=True)
        self.output = ""
        self.started = time.time()
        RUNS.append(self)

    def port(self, name):
        # Only a file of this run: the earlier run's were removed before this one started.
        path = state_folder(self.work) / "run" / f"{name}.port"
        # A script that ended without writing the file never will: its own words say why. While it
        # runs, the script's own deadline for each start it waits on bounds the wait (two starts
        # in a row for station 2's port), so this one only catches a script that hangs.
        value = eventually(lambda: (path.exists() and path.read_text().strip()) or self.process.poll() is not None,
                           f"{name} port", deadline=3 * DEADLINE)
        if value is True and not (path.exists() and path.read_text().strip()):
            self.output, _ = self.process.communicate()
            raise AssertionError(f"the script ended (exit {self.process.returncode}) before its {name} port:\n{self.output}"
                                 f"{self.log_tails()}")
        return int(path.read_text().strip())

    def log_tails(self, lines=40):
        """The ends of the run's program logs, for a failure's message: the script says why in one
        line, and what a program printed before it ended (a sanitizer's report) goes with the
        working folder a test removes."""
        text = ""
        for log in sorted((state_folder(self.work) / "log").glob("*.log")):
            tail = log.read_bytes().decode("utf-8", "backslashreplace").splitlines()[-lines:]
            if tail:
                text += f"\n--- the end of {log.name}:\n" + "\n".join(tail)
        return text + self.sanitizer_reports()

    def sanitizer_reports(self, lines=300, leaks=True):
        return Demo.sanitizer_reports_of(self.work, lines, leaks)

    @staticmethod
    def sanitizer_reports_of(work, lines=300, leaks=True):
        """What a sanitizer reported in the station services of the runs on a working folder,
        whose standard streams are /dev/null (the script has the reports written into the run's
        log folder); empty when none did. Without `leaks`, only the reports of a fault met while
        the station ran (a race, a bad access, undefined behaviour), not those of memory left at
        its end."""
        text = ""
        for report in sorted((state_folder(work) / "log").glob("*-sanitizer.*")):
            body = report.read_bytes().decode("utf-8", "backslashreplace")
            if not leaks and not any(mark in body for mark in FAULT_MARKS):
                continue
            body = body.splitlines()[:lines]
            if body:
                text += f"\n--- {report.name}:\n" + "\n".join(body)
        return text

    def pids(self):
        eventually(lambda: (state_folder(self.work) / "run" / "station.pid").exists() or self.process.poll() is not None,
                   "pid files")
        return [int(p.read_text()) for p in (state_folder(self.work) / "run").glob("*.pid")]

    def finish(self, timeout=DEADLINE + 100):
        try:
            self.output, _ = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise
        self._give_ports()
        return self.process.returncode

    def _give_ports(self):
        if self._link_port_lock is not None:
            os.close(self._link_port_lock)
            self._link_port_lock = None

    def stop(self):
        """Ends a run that a failed case leaves behind, and what it started: the script stops its
        processes on SIGTERM; the station's service, started by the service manager, is no child
        of the script and is ended by the process id the run recorded. A run that ended by
        itself has stopped everything already."""
        if self.process.poll() is not None:
            self._give_ports()
            return
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.communicate(timeout=60)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.communicate()
        for pid_file in (state_folder(self.work) / "run").glob("*.pid"):
            try:
                pid = int(pid_file.read_text())
            except (OSError, ValueError):
                continue
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        self._give_ports()


class Plant:
    def __init__(self, port):
        self.client = ModbusTcpClient("127.0.0.1", port=port, timeout=3)
        eventually(self.client.connect, "a connection to the plant")

    def registers(self, first, count):
        reply = self.client.read_holding_registers(first, count, slave=1)
        assert not reply.isError(), reply
        return reply.registers

    def coils(self):
        reply = self.client.read_coils(0, 8, slave=1)
        assert not reply.isError(), reply
        return reply.bits[:8]

    def close(self):
        self.client.close()


# The first lines of the reports of a fault met while a program runs, by sanitizer.
FAULT_MARKS = ("WARNING: ThreadSanitizer:", "ERROR: AddressSanitizer:", "runtime error:")


def sanitizer_reports(runs):
    """The sanitizer reports of faults in the runs' stations (runs stopped first): a station a
    report ended is a failure of its case, whatever the case saw of it. Leak reports at a
    station's end are not counted: the station's service leaves the data server's per-thread
    table of its start thread at its end (the server is made on one thread and released on
    another), not yet mended."""
    folders = []
    for run in runs:
        if run.work not in folders:  # runs one after the other on one folder share its reports
            folders.append(run.work)
    return "".join(Demo.sanitizer_reports_of(work, leaks=False) for work in folders)


def end_run(demo, folder):
    """Stops a case's run (the script stops what it started on SIGTERM), removes its folder (a
    TemporaryDirectory) and answers what a sanitizer reported in its stations."""
    if demo and demo.process.poll() is None:
        demo.process.send_signal(signal.SIGTERM)
        demo.finish()
    reports = sanitizer_reports([demo] if demo else [])
    folder.cleanup()
    return reports


def get(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=30) as reply:
        return reply.status, reply.read()


def get_as(port, path, credentials):
    """GET with Basic credentials (user, password)."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", headers={
        "Authorization": "Basic " + base64.b64encode(":".join(credentials).encode()).decode()})
    with urllib.request.urlopen(request, timeout=30) as reply:
        return reply.status, reply.read()


def post(port, gid, value, credentials=None):
    """The status and body of POST /api/event/<gid>?value=, with Basic credentials (user, password)
    when given."""
    headers = {}
    if credentials:
        headers["Authorization"] = "Basic " + base64.b64encode(":".join(credentials).encode()).decode()
    query = urllib.parse.urlencode({"value": value})
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/event/{gid}?{query}", method="POST",
                                     headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=30) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def schemes_listed(port):
    """The published schemes of /hmi/info; None while the server does not list any yet."""
    try:
        return json.loads(get(port, "/hmi/info")[1]) or None
    except (OSError, ValueError):
        return None


def listed_parameters(port, key="name"):
    """The names (or another field) the station's REST API lists; None while it does not answer."""
    try:
        status, body = get(port, "/api/list/parameter?begin=0&count=1000")
    except OSError:
        return None
    assert status == 200, status
    return [record[key] for record in json.loads(body)]


def history_answers(port, gid):
    """Whether the station answers history over REST for a parameter (a list of points)."""
    now = int(time.time() * 1000)
    try:
        status, body = get(port, f"/api/history/{gid}?from={now - 3600 * 1000}&to={now}")
        return status == 200 and isinstance(json.loads(body), list)
    except (OSError, ValueError):
        return False


def devices(port):
    """The station's device records over REST: program name -> (enabled, working)."""
    try:
        records = json.loads(get(port, "/api/list/device?begin=0&count=100")[1])
    except (OSError, ValueError):
        return None
    return {r["nameDevice"]: (r["enableWork"], r["working"]) for r in records}


# The parameter the preparation makes beside the table's: the outflow parameter that the plant's
# "Ambient temperature" reports its state changes to (demo/host/demostation.cpp).
OUTFLOW = "Outflow of the reactor hall"


def parameter_names():
    """Every parameter of the demonstration's station: the table's and the outflow parameter."""
    table = ROOT / "demo" / "parameters.tsv"
    return [line.split("\t")[0] for line in table.read_text().splitlines() if line and not line.startswith("#")] + [OUTFLOW]


@unittest.skipIf(MISSING, f"this build lacks the station's programs {MISSING}")
class DemoCase(unittest.TestCase):
    """A case with a private working folder `self.work` (not made yet), removed afterwards with
    whatever runs of the case are left stopped first."""
    prefix = "ulvo-demo-"

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix=self.prefix)
        self.work = pathlib.Path(self.folder.name) / "work"

    def tearDown(self):
        # A run that a failed case left going is stopped before its folder goes.
        for run in RUNS:
            run.stop()
        reports = sanitizer_reports(RUNS)
        # The browser's helpers may still write into its profile for a moment after it ended.
        eventually(lambda: self._cleanup(), "the test folder removed", deadline=30)
        if reports:
            self.fail(f"a sanitizer reported in the station:{reports}")

    def _cleanup(self):
        try:
            self.folder.cleanup()
            return True
        except OSError:
            return False

    def ran_in_own_network(self, check):
        """Runs this case again in a network namespace of its own, where nothing else of the machine
        holds a port, and answers True once it passed there. False where the case is to run here:
        inside that namespace, or where the machine allows none (then `check`, the case's one check
        that needs the namespace, is skipped with the reason printed)."""
        if os.environ.get(OWN_NETWORK) == "1":
            return False
        command, why = own_network_command()
        if command is None:
            print(f"\nskipped: {check}: {why}", file=sys.stderr, flush=True)
            return False
        # The namespace has no network but its loopback: what a run takes from the network (npm's
        # socket.io client for the page, which scripts/run-demo installs into the build once) is
        # installed here first; a run in there would wait out npm's retries and find none.
        if shutil.which("npm"):
            try:
                subprocess.run(["sh", str(ROOT / "web" / "tests" / "node" / "setup.sh"), str(BUILD / "demo-npm")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3 * DEADLINE)
            except subprocess.TimeoutExpired:
                pass  # the run says that the page has no live values; this case does not need them
        module = pathlib.Path(sys.modules[type(self).__module__].__file__)
        name = f"{module.stem}.{type(self).__name__}.{self._testMethodName}"
        inner = subprocess.Popen([*command, sys.executable, "-m", "unittest", "-v", name], cwd=str(module.parent),
                                 env=dict(os.environ, **{OWN_NETWORK: "1"}), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, errors="backslashreplace")
        try:
            output, _ = inner.communicate(timeout=4 * DEADLINE)
        except subprocess.TimeoutExpired:
            # SIGTERM first: the case there stops the runs it started (see the handler below).
            inner.terminate()
            try:
                output, _ = inner.communicate(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                inner.kill()
                output, _ = inner.communicate()
            self.fail(f"the case in a network namespace of its own did not end in {4 * DEADLINE} s:\n{output}")
        self.assertEqual(inner.returncode, 0, f"the case in a network namespace of its own:\n{output}")
        print(f"\nran in a network namespace of its own ({' '.join(command[:2])}):\n{output}", file=sys.stderr, flush=True)
        return True


class DemoTest(DemoCase):
    def test_a_timed_run_ends_by_itself_and_leaves_nothing_running(self):
        # What the run serves is checked in a run stopped by a signal: a timed run may end before
        # a loaded machine got round to the checks.
        # One second: the run's watch loop goes round once before the end of the time stops it.
        # The working folder exists and is empty, as one made beforehand would be: a new one.
        self.work.mkdir()
        demo = Demo(self.work, "--for", "1")
        pids = demo.pids()
        self.assertEqual(demo.finish(), 0, demo.output)
        self.assertIn("run-demo: new working folder", demo.output)
        self.assertIn("run-demo: running for 1 s", demo.output)
        self.assertIn("run-demo: stopped", demo.output)
        self.assertEqual(len(pids), 3, demo.output)
        for pid in pids:
            self.assertFalse(alive(pid), f"process {pid} still runs after the demonstration\n{demo.output}")
        self.assertRegex(demo.output, r"\n  station pid \d+  station 1 of project demo")
        self.assertRegex(demo.output, r"\n  page    http://127\.0\.0\.1:\d+/\n")

    def test_the_station_serves_its_page_and_every_parameter_over_rest_until_sigterm(self):
        demo = Demo(self.work)
        port = demo.port("web")
        pids = demo.pids()
        try:
            self.assertEqual(sorted(eventually(lambda: listed_parameters(port), "the parameter list")),
                             sorted(parameter_names()))
            status, page = get(port, "/")
            self.assertEqual(status, 200)
            self.assertEqual(page, (self.work / "web" / "www" / "index.html").read_bytes())
            status, count = get(port, "/api/count/parameter")
            self.assertEqual(json.loads(count), {"count": len(parameter_names())})
            # Values come from the plant through the Modbus driver: they change by themselves, and a
            # set-point follows what is written into the plant's register.
            status, body = get(port, "/api/list/parameter?begin=0&count=1000")
            gids = {record["name"]: record["gid"] for record in json.loads(body)}

            def value(name):
                try:
                    return json.loads(get(port, f"/api/event/{gids[name]}")[1])
                except OSError:
                    return None

            first = eventually(lambda: (v := value("Reactor temperature")) and v["state"] != 0 and v, "a known value")
            eventually(lambda: (v := value("Reactor temperature")) and v["value"] != first["value"], "a value that changes")
            plant = Plant(demo.port("plant"))
            try:
                self.assertFalse(plant.client.write_register(20, 4242, slave=1).isError())
            finally:
                plant.close()
            eventually(lambda: (v := value("Set-point 1")) and v["value"] == 4242, "the written set-point")
            # A running pump and an open valve are normal operation (state 1), both on and off; an
            # open door is a warning (4). None of them is an alarm.
            expected = {"Pump 1 running": {0: 1, 1: 1}, "Valve 1 open": {0: 1, 1: 1}, "Door closed": {0: 4, 1: 1}}
            seen = {name: {} for name in expected}

            def both_seen():
                for name in expected:
                    v = value(name)
                    if v and v["state"] != 0:
                        seen[name][int(v["value"])] = v["state"]
                return all(len(seen[name]) == 2 for name in expected)
            eventually(both_seen, "each discrete input on and off", show=lambda: seen)
            self.assertEqual(seen, expected)
            self.check_the_project_holds_no_machine_state()
            self.check_tool_commands_leave_the_stations_log_alone()
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)
        for pid in pids:
            self.assertFalse(alive(pid), f"process {pid} still runs\n{demo.output}")

    # What the project folder (the web server's file manager's root) must not hold: the machine's
    # stores (registry, named objects, data folders with the applet host's profiles, logs), the
    # files of the running processes and the programs' logs.
    MACHINE_STATE = re.compile(r"(^|/)(machine|run|log|ULVO_[A-Z_]+|applet-profiles)(/|$)|registry\.db|station\.env|"
                               r"\.pid$|\.port$|mosquitto\.conf|Cookies|\.ldb$|web-account|TraceUlvo_.*\.log$")

    def check_the_project_holds_no_machine_state(self):
        found = [str(path.relative_to(self.work)) for path in self.work.rglob("*")]
        self.assertIn("00010006 System.Parameters.Dev", found)  # the project's own files stay
        self.assertIn("store.journal", found)
        self.assertIn("lgst.confdb", found)
        self.assertEqual([name for name in found if self.MACHINE_STATE.search(name)], [])
        # The station runs on stores beside the working folder, and the applet host's profiles are
        # made below its user-data folder.
        environment = dict(line.split("=", 1) for line in
                           (state_folder(self.work) / "run" / "station.env").read_text().splitlines())
        for name in ("ULVO_REGISTRY", "ULVO_RUNTIME_DIR", "ULVO_APPDATA", "ULVO_USERDATA", "ULVO_TEMP", "ULVO_LOG_DIR"):
            folder = pathlib.Path(environment[name])
            self.assertTrue(folder.is_relative_to(state_folder(self.work)), f"{name}={folder}")
            self.assertTrue(folder.exists(), f"{name}={folder}")

    def check_tool_commands_leave_the_stations_log_alone(self):
        """scripts/demo-tool is a short run of the station's program beside the station, with a trace
        log of its own in the same folder, whose cleanup keeps seven files of the program: it must
        not delete the log the station writes, nor say anything of its cleanup in its answer."""
        logs = state_folder(self.work) / "machine" / "ULVO_LOG_DIR" / "logs"
        station = int((state_folder(self.work) / "run" / "station.pid").read_text())

        def station_log():
            for fd in pathlib.Path(f"/proc/{station}/fd").iterdir():
                try:
                    target = os.readlink(fd)
                except OSError:
                    continue
                if target.startswith(f"{logs}/StationService_TraceUlvo_"):
                    return target
            return None
        held = eventually(station_log, "the station's trace log")
        # The logs of calls made in later minutes (named after a minute past the station's own):
        # with them the folder holds more files of the program than it keeps from the first call on.
        for minute in range(8):
            (logs / f"StationService_TraceUlvo_29990101_{minute:04d}.log").write_text("a log of an earlier call\n")
        size = os.path.getsize(held)
        # The calls' own logs are named after another minute than the station's, as a call made
        # a minute or more after the station's start would name them (calls in the minute of its
        # start write into its file): their clock reads the time of a zone an hour ahead.
        ahead = time.localtime().tm_gmtoff + 3600
        zone = f"AHD{'-' if ahead >= 0 else '+'}{abs(ahead) // 3600}:{abs(ahead) % 3600 // 60:02d}"
        env = dict(os.environ, ULVO_DEMO_DIR=str(self.work), TZ=zone)
        env.setdefault("ULVO_BUILD_DIR", str(BUILD))
        # Against programs built with the leak checker, its list of the suppressions it used is no
        # part of the command's answer.
        env["LSAN_OPTIONS"] = (env.get("LSAN_OPTIONS", "") + " print_suppressions=0").strip()
        for call in range(9):
            done = subprocess.run([str(ROOT / "scripts" / "demo-tool"), "close", "TrendScope"], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  errors="replace", timeout=DEADLINE)
            self.assertEqual(done.returncode, 0, f"call {call}: {done.stdout}")
            self.assertRegex(done.stdout, r"^StationService: [^\n]*TrendScope[^\n]*\n$", f"call {call}")
            self.assertTrue(os.path.exists(held), f"the station's log {held} is gone after call {call}")
        self.assertEqual(station_log(), held)
        eventually(lambda: os.path.getsize(held) > size, "the station's log grows")
        self.assertLessEqual(len(list(logs.glob("StationService_TraceUlvo_*.log"))), 7)

    def test_a_station_killed_with_sigkill_starts_again_on_its_records(self):
        first = Demo(self.work)
        port = first.port("web")
        eventually(lambda: len(listed_parameters(port) or []) == len(parameter_names()), "the parameter list")
        inputs_made = re.search(r"DemoStation: the plant on .*, (\d+) inputs",
                                (state_folder(self.work) / "log" / "station-prepare.log").read_text("latin-1"))
        self.assertIsNotNone(inputs_made)
        station = int((state_folder(self.work) / "run" / "station.pid").read_text())
        os.kill(station, signal.SIGKILL)
        # The script sees its station end, says so in one line and stops the rest.
        self.assertEqual(first.finish(), 1, first.output)
        self.assertEqual(len([line for line in first.output.splitlines()
                              if line.startswith("run-demo: station (pid")]), 1, first.output)
        for pid in first.pids():
            self.assertFalse(alive(pid), first.output)
        again = Demo(self.work)
        port = again.port("web")
        try:
            self.assertEqual(sorted(eventually(lambda: listed_parameters(port), "the parameter list")),
                             sorted(parameter_names()))
        finally:
            again.process.send_signal(signal.SIGTERM)
            self.assertEqual(again.finish(), 0, again.output)
        # The records were not made twice: the inputs neither (the server writes an input's address
        # into its parameter's source text once bound, which names no register of the plant).
        prepared = (state_folder(self.work) / "log" / "station-prepare.log").read_text("latin-1")
        self.assertIn(f"DemoStation: {len(parameter_names())} parameter records", prepared)
        self.assertIn(f", {inputs_made.group(1)} inputs, 26 of 26 parameters bound", prepared)
        # Every parameter belongs to the one archive the history controller serves, on a station
        # whose history the long-term storage of the station itself keeps.
        self.assertIn(f"DemoStation: archive 1, {len(parameter_names())} parameters bound to it", prepared)
        # (its options: the long-term storage first, then the location its station dialog asks for)
        self.assertIn("DemoStation: 1 station records, the first 1 (/lgst=1 /location=", prepared)

    def test_the_plant_moves_and_keeps_set_points_until_sigterm_stops_everything(self):
        demo = Demo(self.work)
        plant = Plant(demo.port("plant"))
        pids = demo.pids()
        ended = [pid for pid in pids if not alive(pid)]
        if ended:
            # The script sees it too and stops the rest: its words and the logs say why.
            demo.finish()
            self.fail(f"processes {ended} of {pids} ended after their start:\n{demo.output}{demo.log_tails()}")
        # The plant's waves and coils move by themselves.
        first = plant.registers(0, 20)
        eventually(lambda: plant.registers(0, 20) != first, "register values that change")
        coils = plant.coils()
        eventually(lambda: plant.coils() != coils, "coils that toggle")
        # Set-points keep what a peer writes, also after the plant updated its values again.
        self.assertFalse(plant.client.write_register(21, 4242, slave=1).isError())
        moving = plant.registers(6, 1)
        eventually(lambda: plant.registers(6, 1) != moving, "a ramp step after the write")
        self.assertEqual(plant.registers(21, 1), [4242])
        plant.close()
        demo.process.send_signal(signal.SIGTERM)
        self.assertEqual(demo.finish(), 0, demo.output)
        for pid in pids:
            self.assertFalse(alive(pid), f"process {pid} still runs\n{demo.output}")

    def test_a_second_run_keeps_the_working_folder_and_fresh_starts_over(self):
        cases = [((), True), (("--fresh",), False)]
        self.assertEqual(Demo(self.work, "--for", "0").finish(), 0)
        for args, kept in cases:
            with self.subTest(args=args):
                marker = self.work / "Storage" / "marker"
                marker.parent.mkdir(exist_ok=True)
                marker.write_text("from an earlier run")
                demo = Demo(self.work, "--for", "0", *args)
                self.assertEqual(demo.finish(), 0, demo.output)
                self.assertEqual(marker.exists(), kept, demo.output)
                self.assertTrue((self.work / "web" / "web.json").exists())
                self.assertTrue((self.work / ".ulvoproj").exists())
                self.assertEqual(oct((self.work).stat().st_mode & 0o777), "0o700")

    def test_the_first_run_makes_a_web_account_that_may_write_and_prints_its_password_once(self):
        first = Demo(self.work)
        port = first.port("web")
        try:
            kept = self.work.parent / (self.work.name + ".account")
            self.assertEqual(oct(kept.stat().st_mode & 0o777), "0o600")
            self.assertEqual(oct((self.work / "web" / "accounts.json").stat().st_mode & 0o777), "0o600")
            password = re.search(r"^password (\S+)$", kept.read_text(), re.M).group(1)
            eventually(lambda: listed_parameters(port), "the parameter list")
            # Only the hash is in the web server's file.
            self.assertNotIn(password, (self.work / "web" / "accounts.json").read_text())
            gid = next(r["gid"] for r in json.loads(get(port, "/api/list/parameter?begin=0&count=1000")[1])
                       if r["name"] == "Set-point 2")

            self.assertEqual(post(port, gid, 17)[0], 403, "anonymous readers may not write")
            self.assertEqual(post(port, gid, 17, ("operator", password + "x"))[0], 403)
            self.assertEqual(post(port, gid, 17, ("operator", password))[0], 200)
            # The password's file is beside the project folder, not in it (which the file manager
            # and "/$prj/" reach), and an older run's name is never served either.
            self.assertFalse((self.work / "web-account").exists())
            request = urllib.request.Request(f"http://127.0.0.1:{port}/$prj/web-account")
            request.add_header("Authorization", "Basic " + base64.b64encode(("operator:" + password).encode()).decode())
            with self.assertRaises(urllib.error.HTTPError):
                urllib.request.urlopen(request, timeout=30)
        finally:
            first.process.send_signal(signal.SIGTERM)
            self.assertEqual(first.finish(), 0, first.output + first.log_tails())
        self.assertEqual(first.output.count(password), 1, first.output)
        again = Demo(self.work, "--for", "0")
        self.assertEqual(again.finish(), 0, again.output)
        self.assertNotIn(password, again.output)
        self.assertIn("account operator (its password in " + str(kept) + ")", again.output)

    def test_an_older_runs_account_file_and_machine_stores_in_the_working_folder_move_beside_it(self):
        first = Demo(self.work, "--for", "0")
        self.assertEqual(first.finish(), 0, first.output)
        kept = self.work.parent / (self.work.name + ".account")
        text = kept.read_text()
        # As an older run left them: in the working folder, which the web server serves.
        kept.rename(self.work / "web-account")
        state = state_folder(self.work)
        first_logs = sorted(path.name for path in (state / "machine" / "ULVO_LOG_DIR" / "logs").iterdir())
        self.assertTrue(first_logs)
        for name in ("machine", "run", "log"):
            (state / name).rename(self.work / name)
        state.rmdir()
        again = Demo(self.work, "--for", "0")
        self.assertEqual(again.finish(), 0, again.output + again.log_tails())
        self.assertFalse((self.work / "web-account").exists())
        self.assertEqual(kept.read_text(), text)
        self.assertEqual(oct(kept.stat().st_mode & 0o777), "0o600")
        self.assertIn("account operator (its password in " + str(kept) + ")", again.output)
        # The machine's stores went beside the working folder, with what the first run left there.
        found = [str(path.relative_to(self.work)) for path in self.work.rglob("*")]
        self.assertEqual([name for name in found if self.MACHINE_STATE.search(name)], [])
        self.assertTrue((state / "machine" / "registry.db").exists())
        logs = {path.name for path in (state / "machine" / "ULVO_LOG_DIR" / "logs").iterdir()}
        self.assertTrue(set(first_logs) <= logs, f"{first_logs} {logs}")
        self.assertIn("run-demo: working folder", again.output)

    def test_the_page_ships_the_socket_io_client_from_npm(self):
        if not shutil.which("npm"):
            self.skipTest("no npm")
        self.assertEqual(Demo(self.work, "--for", "0").finish(), 0)
        build = pathlib.Path(os.environ.get("ULVO_BUILD_DIR", ROOT / "build"))
        package = build / "demo-npm" / "node_modules" / "socket.io-client"
        self.assertTrue(json.loads((package / "package.json").read_text())["version"].startswith("2."))
        shipped = self.work / "web" / "www" / "js" / "socket.io.js"
        self.assertEqual(shipped.read_bytes(), (package / "dist" / "socket.io.js").read_bytes())
        page = (self.work / "web" / "www" / "index.html").read_text()
        self.assertIn('src="/js/socket.io.js"', page)
        # Every script and style comes from the station itself, none from a network address.
        for address in re.findall(r'(?:src|href)="([^"]+)"', page):
            self.assertTrue(address.startswith("/") and not address.startswith("//"), address)

    def check_page(self, station_port=None, needs_trend_points=True, options=None, shot_name=None):
        """The page in headless Chromium (page_check.js): its state once filled and changed, then
        after what `options` has the page do (a login, writes, a chosen row). With `shot_name` the
        screenshot is also kept for review as demo-page-<shot_name>.png in ULVO_SCREENSHOT_DIR
        (else screenshots/ of the build folder)."""
        if not (os.path.exists("/usr/bin/chromium") and shutil.which("npm") and shutil.which("node")):
            self.skipTest("needs chromium, node and npm (scripts/install-deps installs them)")
        modules = BUILD / "demo-page-npm"
        subprocess.run(["sh", str(ROOT / "web" / "tests" / "node" / "setup.sh"), str(modules),
                        "socket.io@2", "socket.io-client@2"], check=True)
        # A browser profile of its own for each look at the page.
        profile = pathlib.Path(tempfile.mkdtemp(prefix="profile-", dir=self.folder.name))
        shot = profile.with_name(profile.name + ".png")
        station = [str(station_port), "1" if needs_trend_points else "0"] if station_port else []
        if options:
            station.append(json.dumps(options))
        checked = subprocess.run(["node", str(pathlib.Path(__file__).with_name("page_check.js")),
                                  str(self.work / "web" / "www"), str(modules / "node_modules"), str(shot),
                                  str(ROOT / "tests" / "support" / "isolated-chromium"),
                                  str(profile), *station], capture_output=True, text=True, timeout=DEADLINE + 150)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertEqual(shot.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        if os.environ.get("ULVO_DEMO_SCREENSHOT"):
            shutil.copy(shot, os.environ["ULVO_DEMO_SCREENSHOT"])
        if shot_name:
            kept = pathlib.Path(os.environ.get("ULVO_SCREENSHOT_DIR") or BUILD / "screenshots")
            kept.mkdir(parents=True, exist_ok=True)
            shutil.copy(shot, kept / f"demo-page-{shot_name}.png")
        page = json.loads(checked.stdout)
        if "rows" in page:  # the demonstration's own page (another page opened gives its own state)
            page["byName"] = {row["name"]: row for row in page["rows"]}
        return page

    def test_the_page_shows_live_values_states_and_the_trend_in_chromium(self):
        # Against a stand-in of the station that sends known values, states and history.
        self.assertEqual(Demo(self.work, "--for", "0").finish(), 0)
        page = self.check_page()
        self.assertEqual(len(page["rows"]), 3)
        self.assertEqual(page["link"], "live")
        self.assertNotEqual(page["byName"]["Reactor temperature"]["value"], page["valueAtLoad"])
        pressure = page["byName"]["Feed pressure"]
        self.assertEqual((page["byName"]["Reactor temperature"]["units"], pressure["state"], pressure["className"]),
                         ("degC", "alarm", "alarm"))
        # Each state's cell in the colour of its code (5 the alarm, 1 normal).
        self.assertEqual((pressure["stateColour"], page["byName"]["Reactor temperature"]["stateColour"]),
                         ("rgb(255, 0, 0)", "rgb(0, 255, 0)"))
        self.assertEqual(page["trendName"], "Reactor temperature")
        self.assertGreater(page["trendPoints"], 0)

    def test_the_page_of_the_real_station_fills_its_table_and_follows_the_plant_in_chromium(self):
        demo = Demo(self.work)
        port = demo.port("web")
        try:
            names = sorted(eventually(lambda: listed_parameters(port), "the parameter list"))
            # The trend must show points once the station answers history over REST; while it
            # refuses, a trend drawn empty ("no history yet") is all there is to see.
            status, body = get(port, "/api/list/parameter?begin=0&count=1000")
            gid = next(r["gid"] for r in json.loads(body) if r["name"] == "Reactor temperature")
            page = self.check_page(port, needs_trend_points=history_answers(port, gid))
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)
        self.assertEqual(sorted(page["byName"]), names)
        self.assertEqual(page["link"], "live")
        # Every parameter fed by the plant shows a value and a state; the one without a source
        # (the operator's note) may show none yet.
        fed = [name for name in names if name != "Operator note"]
        for name in fed:
            row = page["byName"][name]
            self.assertNotEqual(row["value"], "-", row)
            self.assertIn(row["state"], ("normal", "pre-alarm", "alarm", "reserve"), row)
        reactor = page["byName"]["Reactor temperature"]
        self.assertEqual(reactor["units"], "degC")
        self.assertNotEqual(reactor["value"], page["valueAtLoad"])
        # The plant's register, read as the analog value it is, within the parameter's range.
        self.assertRegex(reactor["value"], r"^\d+\.\d$")
        self.assertTrue(0 <= float(reactor["value"]) <= 200, reactor)
        self.assertIn(page["byName"]["Pump 1 running"]["value"], ("stopped", "running"))
        self.assertEqual(page["trendName"], page["rows"][0]["name"])
        self.assertTrue(page["trendDrawn"])

    # What each parameter of the table may show: its range (analog) or its state texts (discrete).
    @staticmethod
    def table_of_parameters():
        rows = {}
        for line in (ROOT / "demo" / "parameters.tsv").read_text().splitlines():
            if line and not line.startswith("#"):
                f = line.split("\t")
                rows[f[0]] = {"type": f[1], "units": f[3], "states": f[8], "min": f[9], "max": f[10], "folder": f[12]}
        return rows

    def working_folder_with_an_account(self, anonymous=True):
        """The working folder made as the script would make it, with a web account that may write
        (its password in plain text is hashed when the server reads the file) and, without
        `anonymous`, a web server that lets no request in without an account."""
        shutil.copytree(ROOT / "demo", self.work, ignore=shutil.ignore_patterns("host", "CMakeLists.txt"))
        (self.work / "web" / "accounts.json").write_text(
            json.dumps([{"name": "shift", "pass": "a-shift-password", "role": "operator"}]))
        if not anonymous:
            self.let_no_anonymous_request_in()
        return ("shift", "a-shift-password")

    def let_no_anonymous_request_in(self):
        """The working folder's web server lets no request in without an account."""
        settings = json.loads((self.work / "web" / "web.json").read_text())
        for handler in settings["serverHttp"]["handlers"]:
            if handler["controller"] == "AuthenticationController":
                handler["allowAnonimous"] = False
        (self.work / "web" / "web.json").write_text(json.dumps(settings, indent=4))

    def assert_plausible(self, shown):
        """Every parameter of the table shows what it names: a value within its range, a discrete
        one by its state text, the operator's note its text; the outflow parameter (made by the
        station, not by the table) is shown too."""
        table = self.table_of_parameters()
        self.assertEqual(sorted(shown), sorted(list(table) + [OUTFLOW]))
        for name, row in table.items():
            value = shown[name]["value"]
            if row["type"] == "analog":
                self.assertTrue(float(row["min"]) <= float(value) <= float(row["max"]),
                                f"{name} shows {value} {row['units']}, outside {row['min']}..{row['max']}")
            elif row["type"] == "discrete":
                self.assertIn(value, row["states"].replace("!", "").split("/"), name)

    def test_the_page_reads_as_an_operator_reads_it_in_chromium(self):
        """Anonymous: discrete parameters by their state texts, values in their ranges and units,
        the operator's note with its text and without an empty trend, the trend on the parameter's
        range; the parameters filed under the plant's areas."""
        self.working_folder_with_an_account()
        demo = Demo(self.work)
        port = demo.port("web")
        try:
            names = sorted(eventually(lambda: listed_parameters(port), "the parameter list"))
            records = json.loads(get(port, "/api/list/parameter?begin=0&count=1000")[1])
            gids = {r["name"]: r["gid"] for r in records}
            status, _ = post(port, gids["Operator note"], "hello world", ("shift", "a-shift-password"))
            self.assertEqual(status, 200)
            page = self.check_page(port, needs_trend_points=history_answers(port, gids["Reactor temperature"]),
                                   shot_name="anonymous")
            self.assertEqual(sorted(page["shown"]), names)
            self.assert_plausible(page["shown"])
            self.assertEqual(page["shown"]["Operator note"]["value"], "hello world")
            # The door's "open" is a warning of the record's states, "closed" is normal.
            door = page["shown"]["Door closed"]
            self.assertEqual(door["state"], "pre-alarm" if door["value"] == "open" else "normal", door)
            # The trend of the first parameter spans its range; no write field without an account.
            self.assertEqual(page["trendName"], "Reactor temperature")
            if page["trendPoints"]:
                self.assertEqual(page["trendAxis"], "0,200")
            self.assertFalse(any(row["writeShown"] for row in page["shown"].values()), page["shown"])
            self.assertEqual(page["user"], "")
            # A string parameter has no trend: the page says so.
            note = self.check_page(port, needs_trend_points=False, options={"choose": "Operator note"})
            self.assertEqual(note["trendName"], "Operator note")
            self.assertIn("keeps no texts", note["trendSaid"])
            self.assertEqual(note["shown"]["Operator note"]["value"], "hello world")
            # The folders: one record a plant area, every parameter filed under its own.
            folders = {f["id"]: f["name"] for f in json.loads(get(port, "/api/folders")[1])}
            table = self.table_of_parameters()
            self.assertEqual(sorted(folders.values()), sorted({row["folder"] for row in table.values()}))
            # The outflow parameter is filed with the parameter it follows.
            folder_of = {name: row["folder"] for name, row in table.items()}
            folder_of[OUTFLOW] = folder_of["Ambient temperature"]
            for record in json.loads(get(port, "/api/list/parameter?begin=0&count=1000")[1]):
                self.assertEqual(folders.get(int(record["gidFolder"])), folder_of[record["name"]], record["name"])
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)
        # A second preparation of the same folder keeps one folder record a plant area.
        again = Demo(self.work, "--for", "0")
        self.assertEqual(again.finish(), 0, again.output)
        prepared = (state_folder(self.work) / "log" / "station-prepare.log").read_text("latin-1")
        self.assertIn(f"DemoStation: {len(folders)} folder records", prepared)

    # The scheme page's state: the schemes listed, the open scheme's elements and their parameter
    # cells; ready once every cell shows a value and one of them has changed since it first did.
    SCHEME_STATE = """(() => {
        const cells = [...document.querySelectorAll('#elements .parameter')].map(c => ({
            gid: c.dataset.gid, name: c.querySelector('.pname').textContent,
            value: c.querySelector('.value').textContent, units: c.querySelector('.units').textContent,
            state: Number(c.dataset.state || 0)}));
        const fed = cells.length > 0 && cells.every(c => c.value !== '' && c.state !== 0);
        if (fed && !window.firstValues) window.firstValues = cells.map(c => c.value).join(';');
        return {schemes: [...document.querySelectorAll('#schemes .scheme')].map(b => b.textContent),
                elements: [...document.querySelectorAll('#elements .element > .head .name')].map(n => n.textContent),
                picture: document.getElementById('picture').naturalWidth, cells,
                ready: fed && window.firstValues !== cells.map(c => c.value).join(';')};
    })()"""

    def test_the_first_run_publishes_a_scheme_of_the_plant_whose_page_shows_live_values_in_chromium(self):
        """The first run publishes the demonstration's mimic scheme of the reactor hall: the scheme
        page lists it and, opened, shows its elements with the values of their parameters as they
        change; a second run keeps the scheme file as it is and lists it once."""
        demo = Demo(self.work)
        port = demo.port("web")
        try:
            eventually(lambda: listed_parameters(port), "the parameter list")
            records = {r["name"]: r for r in json.loads(get(port, "/api/list/parameter?begin=0&count=1000")[1])}
            listed = eventually(lambda: schemes_listed(port), "the schemes of /hmi/info")
            self.assertEqual([scheme["name"] for scheme in listed], ["Реактор"])
            page = self.check_page(port, shot_name="scheme", options={
                "open": {"path": "/hmi/#" + urllib.parse.quote("Реактор"), "until": self.SCHEME_STATE}})
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)
        self.assertEqual(page["schemes"], ["Реактор"])
        self.assertEqual(page["elements"], ["Реактор", "Корпус реактора", "Охлаждение", "Мешалка"])
        self.assertGreater(page["picture"], 0, "the scheme's picture")
        table = self.table_of_parameters()
        names = ["Reactor temperature", "Feed pressure", "Cooling flow", "Mixer speed"]
        self.assertEqual([cell["name"] for cell in page["cells"]], names)
        for cell in page["cells"]:
            row = table[cell["name"]]
            self.assertEqual(cell["gid"], records[cell["name"]]["gid"])
            self.assertEqual(cell["units"], row["units"])
            self.assertTrue(float(row["min"]) <= float(cell["value"]) <= float(row["max"]), cell)
        scheme = self.work / "web" / "www" / "hmi" / "Реактор.xml"
        published = scheme.read_bytes()
        again = Demo(self.work)
        port = again.port("web")
        try:
            listed = eventually(lambda: schemes_listed(port), "the schemes of /hmi/info")
            self.assertEqual([s["name"] for s in listed], ["Реактор"])
        finally:
            again.process.send_signal(signal.SIGTERM)
            self.assertEqual(again.finish(), 0, again.output)
        self.assertEqual(scheme.read_bytes(), published)

    # The demonstration's applet as the first runs shipped it.
    FIRST_APPLET_PAGE = """<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Демонстрация</title></head>
<body style="font-family: sans-serif">
<h2>Демонстрационная станция</h2>
<p>An applet of the demonstration's project (its folder: applets/demo of the working folder).</p>
<p id="state">The applet's objects are not there yet.</p>
<script>
function ready() {
    if (!window.Applet || !window.System) {
        setTimeout(ready, 100);
        return;
    }
    document.getElementById("state").textContent = "The applet runs in the station's applet host.";
}
ready();
</script>
</body>
</html>
"""

    def test_an_older_folders_applet_is_brought_up_to_date_and_a_changed_one_kept(self):
        """The applet page an older run shipped (without the station's values) is replaced by
        today's; one the user changed stays as it is."""
        for changed in (False, True):
            with self.subTest(changed=changed):
                shutil.rmtree(self.work, ignore_errors=True)
                self.working_folder_with_an_account()
                page = self.work / "applets" / "demo" / "index.html"
                older = self.FIRST_APPLET_PAGE + ("<!-- mine -->\n" if changed else "")
                page.write_text(older)
                run = Demo(self.work, "--for", "0")
                self.assertEqual(run.finish(), 0, run.output)
                today = (ROOT / "demo" / "applets" / "demo" / "index.html").read_text()
                self.assertEqual(page.read_text(), older if changed else today)

    def test_an_older_working_folder_is_brought_up_to_the_table(self):
        """A folder prepared from a table of the plant's raw registers (no ranges, scales or
        folders, as earlier runs had it) keeps working and, given the table of today, takes its
        ranges, scales and folders; preparing it again makes nothing twice."""
        self.working_folder_with_an_account()
        table = self.work / "parameters.tsv"
        today = table.read_text()
        # The older table: the columns up to the states.
        table.write_text("".join("\t".join(line.split("\t")[:9]).rstrip("\t-") + "\n" if line and not line.startswith("#")
                                 else line + "\n" for line in today.splitlines()))
        older = Demo(self.work, "--for", "0")
        self.assertEqual(older.finish(), 0, older.output)
        prepared = (state_folder(self.work) / "log" / "station-prepare.log").read_text("latin-1")
        self.assertIn("DemoStation: 0 folder records", prepared)
        table.write_text(today)
        for run in range(2):
            demo = Demo(self.work)
            port = demo.port("web")
            try:
                eventually(lambda: listed_parameters(port), "the parameter list")
                records = {r["name"]: r for r in json.loads(get(port, "/api/list/parameter?begin=0&count=1000")[1])}
                folders = {f["id"]: f["name"] for f in json.loads(get(port, "/api/folders")[1])}
                rows = self.table_of_parameters()
                self.assertEqual(len(folders), len({row["folder"] for row in rows.values()}), folders)
                for name, row in rows.items():
                    self.assertEqual(folders.get(int(records[name]["gidFolder"])), row["folder"], name)
                    if row["type"] == "analog":
                        self.assertEqual((records[name]["property"]["minViewport"], records[name]["property"]["maxViewport"]),
                                         (float(row["min"]), float(row["max"])), name)
                # The scaled inputs: the reactor's temperature within its range, in its units.
                gid = records["Reactor temperature"]["gid"]
                eventually(lambda: json.loads(get(port, f"/api/event/{gid}")[1])["state"] != 0, "the reactor's value")
                self.assertLessEqual(json.loads(get(port, f"/api/event/{gid}")[1])["value"], 200)
            finally:
                demo.process.send_signal(signal.SIGTERM)
                self.assertEqual(demo.finish(), 0, demo.output)

    def check_logged_in_page(self, port, login, shot_name):
        page = self.check_page(port, needs_trend_points=False, shot_name=shot_name, options={
            "login": login, "writes": [["Set-point 1", "1e9"], ["Set-point 1", "-5"], ["Set-point 1", "42"]]})
        self.assertEqual(page["user"], login["user"])
        writable = sorted(name for name, row in page["shown"].items() if row["writeShown"])
        self.assertEqual(writable, ["Set-point 1", "Set-point 2"])
        said = [w["said"] for w in page["writes"]]
        self.assertTrue(said[0].startswith("refused (400)") and "does not fit" in said[0], said)
        self.assertTrue(said[1].startswith("refused (400)") and "does not fit" in said[1], said)
        self.assertEqual(said[2], "written")
        return page

    def test_one_login_either_way_gives_the_page_that_writes_in_chromium(self):
        """The page's own form with anonymous access on, and the browser's answer to the server's
        Basic challenge with it off, give the same page: the account shown, the write fields of
        the set-points, "written" only for a value the plant took, the refusal's reason else."""
        user, password = self.working_folder_with_an_account()
        for how in ("form", "basic"):
            if how == "basic":
                # The same folder with anonymous access off: only an account sees the page.
                self.let_no_anonymous_request_in()
            demo = Demo(self.work)
            port = demo.port("web")
            try:
                eventually(lambda: json.loads(get_as(port, "/api/list/parameter?begin=0&count=1000", (user, password))[1]),
                           "the parameter list")
                if how == "basic":
                    with self.assertRaises(urllib.error.HTTPError) as refused:
                        get(port, "/")
                    self.assertEqual(refused.exception.code, 401)
                plant = Plant(demo.port("plant"))
                try:
                    page = self.check_logged_in_page(port, {"how": how, "user": user, "pass": password}, how + "-login")
                    self.assert_plausible(page["shown"])
                    eventually(lambda: plant.registers(20, 1) == [42], "the value written through the page in the plant")
                finally:
                    plant.close()
            finally:
                demo.process.send_signal(signal.SIGTERM)
                self.assertEqual(demo.finish(), 0, demo.output)

    def test_the_simulator_feeds_the_parameters_and_gives_the_driver_back(self):
        demo = Demo(self.work, "--simulator")
        port = demo.port("web")
        try:
            self.assertFalse((state_folder(self.work) / "run" / "plant.port").exists(), "no plant runs with the simulator")
            # The simulator stopped the Modbus driver: its record is disabled and not working.
            eventually(lambda: (d := devices(port)) and d.get("SignalMock") == (True, True) and
                       d.get("IoModbusPoll") == (False, False), "the driver stopped, the simulator working")
            gids = {r["name"]: r["gid"] for r in json.loads(get(port, "/api/list/parameter?begin=0&count=1000")[1])}

            def value(name):
                try:
                    event = json.loads(get(port, f"/api/event/{gids[name]}")[1])
                except OSError:
                    return None
                return event["value"] if event["state"] != 0 else None

            # An analog parameter climbs in whole steps through its display range (0 to 1000).
            seen = []

            def climbed():
                v = value("Reactor temperature")
                if v is not None and (not seen or v != seen[-1]):
                    seen.append(v)
                return len(seen) >= 4 and seen
            eventually(climbed, "a climbing value")
            steps = [b - a for a, b in zip(seen, seen[1:])]
            self.assertTrue(all(0 <= v < 1000 for v in seen), seen)
            self.assertTrue(all(step > 0 and step == int(step) for step in steps) or
                            # once in a while the climb starts over at the range's low end
                            sum(step < 0 for step in steps) == 1, seen)
            self.assertIn(value("Pump 1 running"), (0, 1, None))
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)
        # The simulator gave back every component of the data server it used: the station's stop
        # unloaded the library instead of waiting for them until it gave up.
        logs = "".join(log.read_text("utf-8", "replace")
                       for log in (state_folder(self.work) / "machine" / "ULVO_LOG_DIR" / "logs").glob("StationService_*.log"))
        self.assertTrue("Останавливаю устройство DataNexus" in logs, "the data server's library was stopped")
        gave_up = [line for line in logs.splitlines() if "Сервер данных не освободил ссылки" in line]
        self.assertEqual(gave_up, [], "the data server's library was unloaded")
        # The next run on the plant finds the driver enabled and running, following the plant: the
        # simulator, closed with the station, gave the driver back itself.
        self.check_the_driver_follows_the_plant()
        prepared = (state_folder(self.work) / "log" / "station-prepare.log").read_text("latin-1")
        self.assertNotIn("DemoStation: the Modbus driver enabled again", prepared)

    def check_the_driver_follows_the_plant(self):
        """A run on the plant: the Modbus driver runs, the simulator does not, a set-point follows."""
        again = Demo(self.work)
        port = again.port("web")
        try:
            # The web server that the station's service hosts reads working as well.
            eventually(lambda: (d := devices(port)) and d.get("IoModbusPoll") == (True, True) and
                       d.get("SignalMock", (False,))[0] is False and d.get("HttpGate") == (True, True),
                       "the driver and the web server working, the simulator off", show=lambda: devices(port))
            plant = Plant(again.port("plant"))
            try:
                self.assertFalse(plant.client.write_register(20, 3131, slave=1).isError())
            finally:
                plant.close()
            gid = next(r["gid"] for r in json.loads(get(port, "/api/list/parameter?begin=0&count=1000")[1])
                       if r["name"] == "Set-point 1")
            eventually(lambda: json.loads(get(port, f"/api/event/{gid}")[1])["value"] == 3131, "the written set-point")
        finally:
            again.process.send_signal(signal.SIGTERM)
            self.assertEqual(again.finish(), 0, again.output)

    def test_a_simulator_killed_with_sigkill_leaves_the_driver_to_the_next_run(self):
        demo = Demo(self.work, "--simulator")
        port = demo.port("web")
        eventually(lambda: (devices(port) or {}).get("IoModbusPoll") == (False, False), "the driver stopped")
        # Killed, the simulator cannot give the driver back; the script stops the rest.
        os.kill(int((state_folder(self.work) / "run" / "station.pid").read_text()), signal.SIGKILL)
        self.assertEqual(demo.finish(), 1, demo.output)
        self.check_the_driver_follows_the_plant()
        prepared = (state_folder(self.work) / "log" / "station-prepare.log").read_text("latin-1")
        self.assertIn("DemoStation: the Modbus driver enabled again", prepared)

    def test_a_second_station_links_to_the_first_over_loopback_and_lists_its_parameters(self):
        demo = Demo(self.work, "--two-stations")
        port = demo.port("web")
        second = demo.port("web2")
        pids = demo.pids()
        try:
            self.assertNotEqual(port, second)
            station2 = int((state_folder(self.work) / "run" / "station2.pid").read_text())
            # Station 2 takes station 1's records over its link: the stations and every parameter
            # (named there as another station's parameter, its own name the short one).
            names = sorted(parameter_names())
            self.assertEqual(eventually(lambda: (got := sorted(listed_parameters(second, "shortName") or [])) == names and got,
                                        "station 2's parameter list"), names)
            mirrored = {r["shortName"]: r for r in json.loads(get(second, "/api/list/parameter?begin=0&count=1000")[1])}
            self.assertEqual(mirrored["Reactor temperature"]["gid"], "1.0")
            self.assertEqual(mirrored["Reactor temperature"]["units"], "degC")
            self.assertIn("[Reactor temperature]", mirrored["Reactor temperature"]["name"])
            stations = json.loads(get(second, "/api/list/station?begin=0&count=10")[1])
            self.assertEqual(sorted(s["gid"] for s in stations), ["1", "2"])
            # Station 1's values reach station 2 over the link while station 2 subscribes them, as
            # its page does: they come over its socket.io channel and change, and while that
            # subscription holds, its REST API reads them too.
            subscriber = self.subscribe(second, "1.0")
            try:
                seen = set()
                for line in subscriber.stdout:
                    when, word, state = json.loads(line)
                    if state != 0:
                        seen.add(word)
                    if len(seen) >= 2:
                        break
                self.assertGreaterEqual(len(seen), 2, "station 1's value changes on station 2's channel")
                first = eventually(lambda: (v := json.loads(get(second, "/api/event/1.0")[1]))["state"] != 0 and v,
                                   "station 1's value over station 2's REST API")
                eventually(lambda: json.loads(get(second, "/api/event/1.0")[1])["value"] != first["value"],
                           "station 1's value changes over station 2's REST API")
            finally:
                subscriber.kill()
                subscriber.communicate()
            status, page = get(second, "/")
            self.assertEqual(page, (self.work / "station2" / "web" / "www" / "index.html").read_bytes())
            # The link is station 2's own connection to station 1 on loopback.
            established = subprocess.run(["ss", "-Htnp", "state", "established"], capture_output=True, text=True,
                                         check=True).stdout
            self.assertTrue(any(f"pid={station2}," in line and line.split()[3] == f"127.0.0.1:{demo.station_one_port}"
                                for line in established.splitlines()), established)
            listening = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True, check=True).stdout
            for line in listening.splitlines():
                if any(f"pid={pid}," in line for pid in pids):
                    self.assertTrue(line.split()[3].startswith("127.0.0.1:"), line)
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)
        self.assertIn("station 2, linked to station 1 over loopback", demo.output)
        for pid in pids:
            self.assertFalse(alive(pid), f"process {pid} still runs\n{demo.output}")

    def test_the_page_of_station_2_shows_station_1s_values_in_chromium(self):
        demo = Demo(self.work, "--two-stations")
        second = demo.port("web2")
        try:
            names = sorted(parameter_names())
            eventually(lambda: sorted(listed_parameters(second, "shortName") or []) == names, "station 2's parameter list")
            # Station 2 keeps no history of station 1's parameters: its trend may be drawn empty.
            page = self.check_page(second, needs_trend_points=False)
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)
        self.assertEqual(sorted(page["byName"]), names)
        self.assertEqual(page["link"], "live")
        # Every parameter of station 1 but its string one shows a value and a state taken over the
        # link, and the watched one changed after the page loaded.
        for name in names:
            if name != "Operator note":
                self.assertNotEqual(page["byName"][name]["value"], "-", page["byName"][name])
                self.assertIn(page["byName"][name]["state"], ("normal", "pre-alarm", "alarm", "reserve"))
        self.assertNotEqual(page["byName"]["Reactor temperature"]["value"], page["valueAtLoad"])

    def subscribe(self, web_port, gid):
        """A socket.io client (npm's socket.io-client@2) that subscribes one parameter of a station
        and prints its value events as lines [time, value word, state]; it ends by itself."""
        if not (shutil.which("npm") and shutil.which("node")):
            self.skipTest("needs node and npm (scripts/install-deps installs them)")
        modules = BUILD / "demo-page-npm"
        subprocess.run(["sh", str(ROOT / "web" / "tests" / "node" / "setup.sh"), str(modules),
                        "socket.io@2", "socket.io-client@2"], check=True)
        # The page's channel listens on the port after the page's own.
        return subprocess.Popen(["node", str(pathlib.Path(__file__).with_name("live_values.js")),
                                 str(modules / "node_modules"), str(web_port + 1), gid, str(DEADLINE)],
                                stdout=subprocess.PIPE, text=True)

    def test_everything_listens_on_loopback_only(self):
        # The defaults are checked where no other program of the machine can hold them.
        if self.ran_in_own_network("the web server's default ports 127.0.0.1:8080 and 8081"):
            return
        defaults = os.environ.get(OWN_NETWORK) == "1"
        demo = Demo(self.work)
        web = demo.port("web")
        pids = demo.pids()
        try:
            # The station is a station's service: the service host started by the service manager
            # (not a child of the script), with the device supervisor and the devices inside it.
            station = int((state_folder(self.work) / "run" / "station.pid").read_text())
            with open(f"/proc/{station}/cmdline", "rb") as f:
                command = f.read().split(b"\0")
            self.assertEqual((pathlib.Path(command[0].decode()).name, command[1]),
                             ("StationService", b"/Device=HttpGate"))
            with open(f"/proc/{station}/environ", "rb") as f:
                self.assertIn(b"ULVO_SERVICE_NAME=HttpGate", f.read().split(b"\0"))
            with open(f"/proc/{station}/stat") as f:
                self.assertNotEqual(int(f.read().rsplit(") ", 1)[1].split()[1]), demo.process.pid)

            def loaded():
                with open(f"/proc/{station}/maps") as f:
                    return {pathlib.Path(line.split()[-1]).name for line in f if "/" in line}
            inside = {"DataNexus.so", "DeviceSupervisor.so", "HttpGate.so", "IoModbusPoll.so", "HistoryFeeder.so",
                      "lgst.so"}
            eventually(lambda: inside <= loaded(), f"{inside} in the station's process")
            def ours():
                listening = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True, check=True).stdout
                return [line for line in listening.splitlines() if any(f"pid={pid}," in line for pid in pids)]
            # Station 1 listens for other stations' links on the port it was given, never on 1001,
            # which a demonstration beside the tests may hold meanwhile.
            link = f"127.0.0.1:{demo.station_one_port}"
            self.assertNotEqual(demo.station_one_port, 1001)
            eventually(lambda: any(line.split()[3] == link for line in ours()), f"the station listening on {link}")
            # The page and, one above it, its live channel: 8080 and 8081 where both are free.
            if defaults:
                self.assertEqual(web, 8080)
            channel = f"127.0.0.1:{web + 1}"
            eventually(lambda: any(line.split()[3] == channel for line in ours()), f"the live channel on {channel}")
            for line in ours():
                local = line.split()[3]
                self.assertTrue(local.startswith("127.0.0.1:"), line)
                self.assertNotEqual(local, "127.0.0.1:1001", line)
        finally:
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)
        if defaults:
            self.assertIn("\n  page    http://127.0.0.1:8080/\n", demo.output)

    def test_a_start_that_fails_says_why_in_one_line_and_stops_what_it_started(self):
        def no_broker():
            return {"PATH": "/usr/local/bin:/usr/bin:/bin"}, "the Mosquitto broker is missing", ()

        def broken_plant():
            first = Demo(self.work, "--for", "0")
            self.assertEqual(first.finish(), 0, first.output + first.log_tails())
            (self.work / "plant.py").write_text("raise SystemExit('the plant is broken')\n")
            return {}, "the plant did not start: the plant is broken", ()

        # A port of this case's own, held by another program: the run is told it is station 1's.
        link_port, lock = locked_free_port()
        self.addCleanup(os.close, lock)
        held = socket.socket()
        self.addCleanup(held.close)

        def link_port_taken():
            # A working folder of its own, since the plant of the folder above is broken.
            shutil.rmtree(self.work)
            held.bind(("127.0.0.1", link_port))
            held.listen()
            return ({"ULVO_STATION1_PORT": str(link_port)},
                    f"station 1 cannot listen for station 2 on 127.0.0.1:{link_port}", ("--two-stations",))

        for case in (no_broker, broken_plant, link_port_taken):
            with self.subTest(case=case.__name__):
                env, reason, args = case()
                demo = Demo(self.work, *args, env=env)
                self.assertEqual(demo.finish(), 1, demo.output)
                said = [line for line in demo.output.splitlines() if line.startswith("run-demo: " + reason)]
                self.assertEqual(len(said), 1, demo.output)
                for pid_file in (state_folder(self.work) / "run").glob("*.pid"):
                    self.assertFalse(alive(int(pid_file.read_text())), demo.output)

    def test_a_damaged_store_stops_the_run_with_the_stores_reason(self):
        # A station with its records, then its parameter file damaged as a disk or a careless copy
        # damages one: the parameter list's head names a last record past the end of the file.
        self.assertEqual(Demo(self.work, "--for", "0").finish(), 0)
        files = list(self.work.glob("*System.Parameters.Dev"))
        self.assertEqual(len(files), 1, sorted(p.name for p in self.work.iterdir()))
        parameters = files[0]
        damaged = bytearray(parameters.read_bytes())
        damaged[44:48] = (70000).to_bytes(4, "little")
        parameters.write_bytes(bytes(damaged))
        demo = Demo(self.work, "--for", "0")
        self.assertEqual(demo.finish(), 1, demo.output)
        said = [line for line in demo.output.splitlines() if line.startswith("run-demo: the station's records could not be made")]
        self.assertEqual(len(said), 1, demo.output)
        # The store's own reason: the file and the record.
        self.assertIn(parameters.name, said[0])
        self.assertIn("record 70000", said[0])
        self.assertNotIn("station pid", demo.output, "no station starts on a store that did not open")
        prepare = (state_folder(self.work) / "log" / "station-prepare.log").read_text(errors="replace")
        self.assertNotIn("DemoStation: prepared", prepare)
        self.assertNotIn("0 station records", prepare)
        for pid_file in (state_folder(self.work) / "run").glob("*.pid"):
            self.assertFalse(alive(int(pid_file.read_text())), demo.output)
        self.assertEqual(parameters.read_bytes(), bytes(damaged), "the damaged file is kept as it was")

    def test_a_station_that_hangs_in_its_start_is_recorded_at_once_and_stopped_by_sigterm(self):
        # The station's service is held stopped as soon as it exists, so its start never ends:
        # the script records it while the start command still waits, and a SIGTERM then stops it
        # with the rest.
        registry = os.fsencode(str(state_folder(self.work) / "machine" / "registry.db"))

        def service():
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        environment = set(f.read().split(b"\0"))
                except OSError:
                    continue
                if {b"ULVO_SERVICE_NAME=HttpGate", b"ULVO_REGISTRY=" + registry} <= environment:
                    return int(pid)
            return None

        # A stopped process never takes its SIGTERM: the script kills it after its grace, which
        # is shortened here since the grace's length is not what this case looks at.
        demo = Demo(self.work, env={"ULVO_DEMO_START_SECONDS": "600", "ULVO_DEMO_STOP_SECONDS": "3"})
        station = None
        try:
            end = time.monotonic() + DEADLINE
            while station is None and time.monotonic() < end and demo.process.poll() is None:
                station = service()
            self.assertIsNotNone(station, "the station's service never started")
            os.kill(station, signal.SIGSTOP)
            pid_file = state_folder(self.work) / "run" / "station.pid"
            eventually(lambda: pid_file.exists() and pid_file.read_text().strip() == str(station),
                       "the hanging station recorded", deadline=30)
            demo.process.send_signal(signal.SIGTERM)
            self.assertEqual(demo.finish(), 0, demo.output)
            self.assertIn("run-demo: stopped", demo.output)
            self.assertNotIn("  station pid", demo.output, "the start never ended")
            self.assertIn("did not stop within 3 s; killing it", demo.output)
            eventually(lambda: not alive(station), "the hanging station stopped", deadline=60)
        finally:
            if station and alive(station):
                os.kill(station, signal.SIGKILL)

    def test_a_run_killed_with_sigkill_is_cleaned_up_by_the_next_run_on_the_same_folder(self):
        killed = Demo(self.work)
        plant = Plant(killed.port("plant"))
        plant.client.write_register(22, 777, slave=1)
        plant.close()
        orphans = killed.pids()
        os.kill(killed.process.pid, signal.SIGKILL)
        killed.finish()
        self.assertTrue(all(alive(pid) for pid in orphans), "the killed run's processes outlive it")
        again = Demo(self.work, "--for", "0")
        self.assertEqual(again.finish(), 0, again.output)
        for pid in orphans:
            self.assertFalse(alive(pid), f"process {pid} of the killed run still runs\n{again.output}")
        self.assertIn("left by an earlier run", again.output)
        for pid in again.pids():
            self.assertFalse(alive(pid), again.output)

    def test_bad_arguments_are_refused_before_anything_starts(self):
        for args, said in ((("--for", "soon"), "--for needs a whole number of seconds"),
                           (("--for",), "--for needs a number of seconds"),
                           (("--bogus",), "unknown argument --bogus")):
            with self.subTest(args=args):
                demo = Demo(self.work, *args)
                self.assertEqual(demo.finish(), 2, demo.output)
                self.assertIn("run-demo: " + said, demo.output)
                self.assertFalse(self.work.exists())


if __name__ == "__main__":
    unittest.main()
