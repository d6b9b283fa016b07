#!/usr/bin/python3
"""The repository peer of the transfer tests: an http.server on a loopback port (printed on the
first line of stdout), optionally over TLS with a self-signed certificate.

GET  .../download?file=NAME    NAME "missing": 404; "stall": headers and 10 bytes, then silence;
                               "nolength": HTTP/1.0 body without Content-Length; "big": 200 MB
                               streamed; any other: b"data of NAME".
GET  other paths               the last path component's bytes as above (hostile names).
POST /upload[500]              the multipart body parsed by the email package, written as JSON to
                               argv[1] (parts: name, filename, body); 200 "stored" or 500.
Every request line and User-Agent is appended to argv[1] + ".log".
"""
import email
import email.policy
import http.server
import json
import re
import socketserver
import ssl
import sys
import time
import urllib.parse

record = sys.argv[1]
tls = len(sys.argv) > 3


def raw_filename(part):
    for name, value in part.raw_items():
        if name.lower() == "content-disposition":
            found = re.search(r'filename="([^"]*)"', str(value))
            return found.group(1) if found else None
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def note(self):
        with open(record + ".log", "a") as f:
            f.write(json.dumps({"line": self.requestline, "agent": self.headers.get("User-Agent")}) + "\n")

    def do_GET(self):
        self.note()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        name = query.get("file", [url.path.rsplit("/", 1)[-1]])[0]
        if name == "missing":
            body = b"not here"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif name == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(30)
        elif name == "nolength":
            self.protocol_version = "HTTP/1.0"
            self.close_connection = True
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"x" * 100000)
        elif name == "big":
            size = 200 * 1024 * 1024
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = bytes(range(256)) * 4096
            sent = 0
            while sent < size:
                self.wfile.write(chunk)
                sent += len(chunk)
        else:
            body = b"data of " + name.encode("utf-8", "surrogateescape")
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def do_POST(self):
        self.note()
        length = int(self.headers["Content-Length"])
        raw = self.rfile.read(length)
        head = "Content-Type: " + self.headers["Content-Type"] + "\r\n\r\n"
        message = email.message_from_bytes(head.encode() + raw, policy=email.policy.HTTP)
        parts = []
        for part in message.iter_parts():
            parts.append({"name": part.get_param("name", header="content-disposition"),
                          # As on the wire: the quoted text, nothing unescaped.
                          "filename": raw_filename(part),
                          "type": part.get_content_type(),
                          "encoding": part.get("Content-Transfer-Encoding"),
                          "body": part.get_payload(decode=True).decode("utf-8", "replace")})
        with open(record, "w") as f:
            json.dump({"parts": parts, "agent": self.headers.get("User-Agent")}, f)
        status = 500 if self.path.endswith("500") else 200
        body = b"stored" if status == 200 else b"failed"
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
if tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
