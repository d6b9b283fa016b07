#!/usr/bin/env python3
"""A stand-in for the update and web servers: takes multipart uploads and describes each request
in a JSON line on stdout (path, User-Agent, and for every part its name, file name, content type,
transfer encoding and body, bodies base64). The port it listens on is the first line of stdout.
With "stall" as the argument, it accepts the connection and never answers."""
import base64
import email.parser
import email.policy
import http.server
import json
import re
import sys
import time

STALL = len(sys.argv) > 1 and sys.argv[1] == "stall"


def raw_filename(part):
    for name, value in part.raw_items():
        if name.lower() == "content-disposition":
            found = re.search(r'filename="([^"]*)"', str(value))
            return found.group(1) if found else None
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if STALL:
            time.sleep(3600)
            return
        head = b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n"
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        parts = []
        for part in message.iter_parts():
            content = part.get_content()
            raw = content if isinstance(content, bytes) else content.encode("latin-1")
            parts.append({
                "name": part.get_param("name", header="content-disposition"),
                # As sent: the package's own reading takes a backslash for an escape.
                "filename": raw_filename(part),
                "type": part.get_content_type(),
                "encoding": part.get("Content-Transfer-Encoding"),
                "body": base64.b64encode(raw).decode(),
            })
        record = {"path": self.path, "agent": self.headers.get("User-Agent"), "parts": parts}
        print(json.dumps(record, ensure_ascii=False), flush=True)
        answer = "stored %d file(s) & <ok>" % (len(parts) - 1)
        data = answer.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
