#!/usr/bin/env python3
"""A stand-in for the update and web servers: takes multipart uploads and describes each request
in a JSON line on stdout (path, User-Agent, and for every part its name, file name as sent,
content type, transfer encoding and body, bodies base64). The port it listens on is the first
line of stdout. The repository's stand-in (repository_server.py) takes its uploads the same way.
With the argument "stall" it takes each request and never answers."""
import base64
import email.parser
import email.policy
import http.server
import json
import re
import sys
import threading

STALL = __name__ == "__main__" and sys.argv[1:] == ["stall"]


def raw_filename(part):
    for name, value in part.raw_items():
        if name.lower() == "content-disposition":
            found = re.search(r'filename="([^"]*)"', str(value))
            return found.group(1) if found else None
    return None


def describe_upload(handler):
    """Reads the request's multipart body; answers its JSON description."""
    length = int(handler.headers.get("Content-Length", "0"))
    body = handler.rfile.read(length)
    head = b"Content-Type: " + handler.headers["Content-Type"].encode() + b"\r\n\r\n"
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
    return {"path": handler.path, "agent": handler.headers.get("User-Agent"), "parts": parts}


def answer_text(handler, text):
    data = text.encode("utf-8")
    handler.send_response(200)
    handler.send_header("Content-Type", "text/plain; charset=utf-8")
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.wfile.write(data)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        if STALL:
            # Takes the request and never answers, until the test ends this process.
            threading.Event().wait()
        record = describe_upload(self)
        print(json.dumps(record, ensure_ascii=False), flush=True)
        answer_text(self, "stored %d file(s) & <ok>" % (len(record["parts"]) - 1))


if __name__ == "__main__":
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()
