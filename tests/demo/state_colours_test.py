"""The colours of the parameter states as the pages draw them, read from headless Chromium's
screenshots: the scheme page of the shipped web folder (web/app/www/hmi/) and the demonstration's
applet (demo/applets/demo/), each served on loopback from the files of this tree by a stand-in of
the station's servers that answers the same paths (the web server's /js/states.js, the applet
host's /$app/web/www/js/states.js, /setting/core) and feeds states over the same socket.io frames
(namespace /hmi: "root", "tree" and "evt" events; namespace /rt: "created" and binary "chgValue"
records). Every state code gets a row of its own, whose fill and border pixels must be the colours
of that code in the station's state table (front colour the fill, back colour the border); a code
the table does not describe reads as its error row, and the flag bits above the code change
nothing. Screenshots are kept for review (ULVO_SCREENSHOT_DIR, else screenshots/ of the working
directory).

Chromium is Debian's /usr/bin/chromium, headless, on a new empty profile, without its sandbox
only when run as root; it is stopped by its process group's id."""
import base64
import hashlib
import http.server
import json
import os
import pathlib
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
WWW = ROOT / "web" / "app" / "www"
APPLET = ROOT / "demo" / "applets" / "demo"
CHROMIUM = "/usr/bin/chromium"
SHOTS = pathlib.Path(os.environ.get("ULVO_SCREENSHOT_DIR", pathlib.Path.cwd() / "screenshots"))
DEADLINE = 120  # seconds; a loaded machine starts Chromium slowly

# The station's state table: code -> (name, back colour, front colour).
TABLE = {
    0: ("Неизвестное состояние", (128, 128, 128), (192, 192, 192)),
    1: ("Нормальное состояние", (0, 128, 0), (0, 255, 0)),
    2: ("Работа на резерве", (0, 0, 128), (0, 0, 255)),
    3: ("Сигнал заблокирован", (192, 192, 192), (255, 255, 255)),
    4: ("Предупредительное состояние", (128, 128, 0), (255, 255, 0)),
    5: ("Аварийное состояние", (128, 0, 0), (255, 0, 0)),
    6: ("Неопределенное состояние", (0, 128, 128), (0, 255, 255)),
    7: ("Отказ канала измерения", (128, 0, 128), (255, 0, 255)),
}
INVALID = ("Недопустимое состояние", (128, 128, 128), (0, 0, 0))
# The state bytes drawn: every code of the table, two the table does not describe, and a warning
# with a flag bit set (bits 5 to 7 are flags, not the state).
STATE_BYTES = [0, 1, 2, 3, 4, 5, 6, 7, 8, 31, 0x24]


def table_row(state):
    return TABLE.get(state & 31, INVALID)


def eventually(check, what, deadline=DEADLINE, show=None):
    end = time.monotonic() + deadline
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"not within {deadline} s: {what}" + (f"; {show()}" if show else ""))
        time.sleep(0.1)


# ---- PNG (Chromium's screenshots): 8-bit RGB or RGBA, not interlaced.

def png_pixels(data):
    """(width, height, channels, rows of bytes) of a PNG image."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG image")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"PNG of depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def pixel(picture, x, y):
    _, _, channels, rows = picture
    x, y = int(x), int(y)
    return tuple(rows[y][channels * x:channels * x + 3])


# ---- WebSocket frames (RFC 6455), both ends: the stand-in's channel and the browser's DevTools.

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class Frames:
    def __init__(self, sock, masked):
        self.sock, self.masked, self.buffer = sock, masked, bytearray()
        self.lock = threading.Lock()

    def send(self, payload, binary=False):
        data = payload if binary else payload.encode()
        mask = 0x80 if self.masked else 0
        n = len(data)
        head = bytes([0x82 if binary else 0x81])
        head += bytes([mask | n]) if n < 126 else bytes([mask | 126]) + struct.pack(">H", n) if n < 65536 else \
            bytes([mask | 127]) + struct.pack(">Q", n)
        if self.masked:
            key = os.urandom(4)
            head += key
            data = bytes(b ^ key[i % 4] for i, b in enumerate(data))
        with self.lock:
            self.sock.sendall(head + data)

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError("the peer closed the connection")
            self.buffer += chunk
        taken = bytes(self.buffer[:n])
        del self.buffer[:n]
        return taken

    def receive(self):
        """(binary, payload) of the next whole message; pings are answered."""
        parts, first = [], None
        while True:
            b0, b1 = self._take(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._take(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._take(8))[0]
            key = self._take(4) if b1 & 0x80 else None
            data = self._take(n)
            if key:
                data = bytes(b ^ key[i % 4] for i, b in enumerate(data))
            opcode = b0 & 0x0F
            if opcode == 8:
                raise EOFError("the peer closed the channel")
            if opcode == 9:
                with self.lock:
                    self.sock.sendall(bytes([0x8A, len(data)]) + data)
                continue
            if opcode == 10:
                continue
            if first is None:
                first = opcode
            parts.append(data)
            if b0 & 0x80:
                payload = b"".join(parts)
                return (True, payload) if first == 2 else (False, payload.decode())


def read_head(sock):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(4096)
        if not chunk:
            raise EOFError("no request head")
        head += chunk
    return head.split(b"\r\n\r\n", 1)


# ---- The stand-in of the station's servers.

class StandIn:
    """The pages' files of this tree over HTTP and a socket.io 2 channel (engine.io 3 over a
    plain WebSocket) on another loopback port, feeding the states it is told."""

    def __init__(self):
        self.scheme_states = {}     # node id -> state byte
        self.scheme_state = 4       # the scheme's own state
        self.applet_states = [0, 0, 0]
        self.stopping = threading.Event()
        self.channel = socket.create_server(("127.0.0.1", 0))
        self.socket_port = self.channel.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                stand_in.answer(self)

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.http.daemon_threads = True
        self.port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def stop(self):
        self.stopping.set()
        self.http.shutdown()
        self.http.server_close()
        self.channel.close()

    # The scheme: one element per state byte, each with one parameter of that state.
    @staticmethod
    def node(k):
        return f"n{k}"

    def parameters_json(self):
        children = [{"id": self.node(k), "name": f"state byte {state}", "parameters": f"p{k}", "children": []}
                    for k, state in enumerate(STATE_BYTES)]
        return [{"id": "1", "name": "Схема", "parameters": "", "children": children}]

    def answer(self, request):
        path = urllib.parse.unquote(urllib.parse.urlsplit(request.path).path)
        body, kind = None, "application/json"
        if path == "/setting/core":
            body = ("window.setting=window.setting||{};window.setting.core=" +
                    json.dumps({"socketPort": self.socket_port})).encode()
            kind = "application/javascript; charset=utf-8"
        elif path == "/hmi/info":
            body = json.dumps([{"id": "1", "name": "Схема", "ver": "1"}]).encode()
        elif path == "/hmi/state":
            body = json.dumps({"Схема": self.scheme_state}).encode()
        elif path == "/hmi/content/parameters.json":
            body = json.dumps(self.parameters_json()).encode()
        else:
            # The files as the two servers map them: the web folder, and the programs' web folder
            # below "/$app/" on the applet host's server; the applet under its folder's name.
            if path.startswith("/$app/web/www/"):
                file = WWW / path[len("/$app/web/www/"):]
            elif path.startswith("/demo/"):
                file = APPLET / path[len("/demo/"):]
            else:
                file = WWW / (path.lstrip("/") + ("index.html" if path.endswith("/") else ""))
            file = file.resolve()
            if file.is_file() and (WWW in file.parents or APPLET in file.parents):
                body = file.read_bytes()
                kind = {".html": "text/html; charset=utf-8", ".js": "application/javascript; charset=utf-8",
                        ".css": "text/css"}.get(file.suffix, "application/octet-stream")
        if body is None:
            request.send_error(404)
            return
        request.send_response(200)
        request.send_header("Content-Type", kind)
        request.send_header("Content-Length", str(len(body)))
        request.send_header("Cache-Control", "no-store")
        request.end_headers()
        request.wfile.write(body)

    def _accept(self):
        while not self.stopping.is_set():
            try:
                sock, _ = self.channel.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        try:
            head, rest = read_head(sock)
            key = next(line.split(b":", 1)[1].strip().decode() for line in head.split(b"\r\n")
                       if line.lower().startswith(b"sec-websocket-key:"))
            accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
            sock.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())
            frames = Frames(sock, masked=False)
            frames.buffer += rest
            frames.send('0{"sid":"stand-in","upgrades":[],"pingInterval":25000,"pingTimeout":60000}')
            handles = {}  # rt handle -> row of the applet (the order of its subscriptions)
            while not self.stopping.is_set():
                binary, message = frames.receive()
                if binary:
                    continue
                if message == "2":
                    frames.send("3")
                elif message.startswith("40/hmi"):
                    frames.send("40/hmi")
                    threading.Thread(target=self._feed_scheme, args=(frames,), daemon=True).start()
                elif message.startswith("40/rt"):
                    frames.send("40/rt")
                    threading.Thread(target=self._feed_applet, args=(frames, handles), daemon=True).start()
                elif message.startswith("42/rt,"):
                    event, argument = json.loads(message[6:])
                    if event == "create":
                        rt = len(handles) + 1
                        handles[rt] = len(handles)
                        frames.send("42/rt," + json.dumps(["created", {"gid": argument["gid"], "rt": rt, "data": {
                            "units": "u", "property": {"precision": 1}}}]))
        except (EOFError, OSError, StopIteration, ValueError):
            pass
        finally:
            sock.close()

    def _feed_scheme(self, frames):
        try:
            while not self.stopping.is_set():
                frames.send("42/hmi," + json.dumps(["root", {"id": "1", "state": self.scheme_state}]))
                frames.send("42/hmi," + json.dumps(["tree", {self.node(k): s for k, s in enumerate(STATE_BYTES)}]))
                frames.send("42/hmi," + json.dumps(["evt", {f"p{k}": [10.0 + k, s] for k, s in enumerate(STATE_BYTES)}]))
                time.sleep(0.3)
        except OSError:
            pass

    def _feed_applet(self, frames, handles):
        try:
            while not self.stopping.is_set():
                for rt, row in list(handles.items()):
                    frames.send("451-/rt," + json.dumps(["chgValue", {"rt": rt, "data": {"_placeholder": True, "num": 0}}]))
                    # engine.io's message byte, then the record: time, value, state.
                    frames.send(b"\x04" + struct.pack("<dfB", time.time() * 1000, 20.0 + row,
                                                      self.applet_states[row]), binary=True)
                time.sleep(0.2)
        except OSError:
            pass


# ---- Headless Chromium over its DevTools protocol.

class Browser:
    def __init__(self):
        self.profile = pathlib.Path(tempfile.mkdtemp(prefix="ulvo-chromium-"))
        self.log = open(self.profile.parent / (self.profile.name + ".log"), "w+")
        args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", f"--user-data-dir={self.profile}",
                "--remote-debugging-port=0", "--window-size=640,1000", "--force-device-scale-factor=1",
                "--hide-scrollbars", "--force-color-profile=srgb", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.sock = None
        self.next_id = 0
        try:
            port = eventually(self._port, "Chromium's DevTools port", show=self.said)
            page = eventually(lambda: next((t for t in self._targets(port) if t.get("type") == "page"), None),
                              "Chromium's first page", show=self.said)
            url = urllib.parse.urlsplit(page["webSocketDebuggerUrl"])
            self.sock = socket.create_connection((url.hostname, url.port), timeout=60)
            self.sock.sendall((f"GET {url.path} HTTP/1.1\r\nHost: {url.netloc}\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                               f"Sec-WebSocket-Key: {base64.b64encode(os.urandom(16)).decode()}\r\n\r\n").encode())
            head, rest = read_head(self.sock)
            if b" 101 " not in head.split(b"\r\n")[0]:
                raise AssertionError(f"DevTools refused the connection: {head!r}")
            self.frames = Frames(self.sock, masked=True)
            self.frames.buffer += rest
            self.call("Page.enable")
        except BaseException:
            self.stop()
            raise

    def said(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()[-2000:]

    def _port(self):
        if self.process.poll() is not None:
            raise AssertionError(f"Chromium ended with {self.process.returncode}: {self.said()}")
        try:
            return int((self.profile / "DevToolsActivePort").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            return None

    @staticmethod
    def _targets(port):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as reply:
                return json.loads(reply.read())
        except (OSError, ValueError):
            return []

    def call(self, method, **params):
        self.next_id += 1
        self.frames.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            _, text = self.frames.receive()
            message = json.loads(text)
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise AssertionError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            return None
        return result.get("result", {}).get("value")

    def open(self, url):
        self.call("Page.navigate", url=url)

    def screenshot(self, name):
        data = base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"])
        SHOTS.mkdir(parents=True, exist_ok=True)
        (SHOTS / f"state_colours_{name}.png").write_bytes(data)
        return png_pixels(data)

    def stop(self):
        if self.sock:
            self.sock.close()
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()
        # The browser's helpers may still write into the profile for a moment.
        for _ in range(20):
            shutil.rmtree(self.profile, ignore_errors=True)
            if not self.profile.exists():
                break
            time.sleep(0.5)
        pathlib.Path(self.log.name).unlink(missing_ok=True)


@unittest.skipUnless(os.path.exists(CHROMIUM), "Debian's chromium is not installed")
class StateColoursTest(unittest.TestCase):
    def setUp(self):
        self.stand_in = StandIn()
        self.addCleanup(self.stand_in.stop)
        self.browser = Browser()
        self.addCleanup(self.browser.stop)

    def assert_colour(self, picture, x, y, want, what):
        self.assertEqual(pixel(picture, x, y), want, f"{what} at ({int(x)}, {int(y)})")

    def test_scheme_page_draws_each_state_in_its_table_colours(self):
        b = self.browser
        b.open(f"http://127.0.0.1:{self.stand_in.port}/hmi/#" + urllib.parse.quote("Схема"))
        wanted = [state & 31 for state in STATE_BYTES]
        shown = """(() => {
            const rect = e => { const r = e.getBoundingClientRect();
                                return {left: r.left, top: r.top, right: r.right, bottom: r.bottom}; };
            const scheme = document.getElementById('scheme-1');
            const rows = %s.map((_, k) => {
                const box = document.getElementById('node-n' + k);
                const cell = box && box.querySelector('.parameter');
                return box && cell && {box: rect(box), cell: rect(cell), boxState: Number(box.dataset.state),
                                       cellState: Number(cell.dataset.state),
                                       label: box.querySelector(':scope > .head > .state').textContent};
            });
            return {scheme: scheme && {rect: rect(scheme), state: Number(scheme.dataset.state)}, rows};
        })()""" % json.dumps(STATE_BYTES)

        def drawn():
            s = b.evaluate(shown)
            if not s or not s["scheme"] or not all(s["rows"]):
                return None
            fed = s["scheme"]["state"] == 4 and all(
                r["boxState"] == w and r["cellState"] == w for r, w in zip(s["rows"], wanted))
            return s if fed else None

        seen = eventually(drawn, "every element and parameter of the scheme in the state fed to it",
                          show=lambda: json.dumps(b.evaluate(shown), ensure_ascii=False))
        time.sleep(0.5)  # a frame drawn with the last classes
        picture = b.screenshot("scheme_page")
        scheme = seen["scheme"]["rect"]
        _, back, front = table_row(4)
        middle = (scheme["top"] + scheme["bottom"]) / 2
        self.assert_colour(picture, scheme["left"] + 6, middle, front, "the scheme's box, state 4")
        self.assert_colour(picture, scheme["left"] + 1, middle, back, "the scheme box's border, state 4")
        for state, row in zip(STATE_BYTES, seen["rows"]):
            name, back, front = table_row(state)
            with self.subTest(state=state):
                self.assertEqual(row["label"], name)
                box, cell = row["box"], row["cell"]
                self.assert_colour(picture, box["right"] - 4, box["top"] + 6, front, f"element of state byte {state}")
                self.assert_colour(picture, box["left"] + 4, box["top"] + 6, back, f"element border of {state}")
                middle = (cell["top"] + cell["bottom"]) / 2
                self.assert_colour(picture, cell["right"] - 3, middle, front, f"parameter of state byte {state}")
                self.assert_colour(picture, cell["left"] + 2, middle, back, f"parameter border of {state}")

    def test_applet_draws_each_state_in_its_table_colours(self):
        b = self.browser
        b.open(f"http://127.0.0.1:{self.stand_in.port}/demo/index.html")
        shown = """[...document.querySelectorAll('#rows tr')].map(r => {
            const rect = e => { const q = e.getBoundingClientRect();
                                return {left: q.left, top: q.top, right: q.right, bottom: q.bottom}; };
            return {state: Number(r.dataset.state), value: r.cells[1].textContent, title: r.title,
                    name: rect(r.cells[0]), value_cell: rect(r.cells[1])};
        })"""
        # The applet's three rows, three state bytes at a time.
        for round_, first in enumerate(range(0, len(STATE_BYTES), 3)):
            states = (STATE_BYTES[first:first + 3] + [1, 1])[:3]
            self.stand_in.applet_states = states
            wanted = [s & 31 for s in states]

            def drawn():
                rows = b.evaluate(shown)
                return rows if rows and len(rows) == 3 and [r["state"] for r in rows] == wanted else None

            rows = eventually(drawn, f"the applet's rows in the states {states}", show=lambda: b.evaluate(shown))
            time.sleep(0.5)
            picture = b.screenshot(f"applet_{round_}")
            for state, row in zip(states, rows):
                name, back, front = table_row(state)
                with self.subTest(state=state):
                    self.assertEqual(row["title"], name)
                    cell, value = row["name"], row["value_cell"]
                    middle = (cell["top"] + cell["bottom"]) / 2
                    self.assert_colour(picture, cell["left"] + 8, middle, front, f"row of state byte {state}")
                    self.assert_colour(picture, value["right"] - 4, middle, front, f"value cell of {state}")
                    self.assert_colour(picture, cell["left"] + 1, middle, back, f"row strip of state byte {state}")


if __name__ == "__main__":
    unittest.main()
