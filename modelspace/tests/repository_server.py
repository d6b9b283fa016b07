#!/usr/bin/env python3
"""A stand-in for the model repository: its pages "openDlg" and "saveDlg" below /repositorydesktop
answer the dialog through the page's RepositoryBrowser object, the files of a folder are served
below /files/, and uploads at /repositorydesktop/upload are described as upload_server.py does.

Arguments: the folder of files to serve, and what the pages do: "apply" (openDlg: the addresses of
every file of the folder and one of another host; saveDlg: "plant/boiler"), "cancel", or
"stallfirst" (as "apply", but the first request of a page is never answered: its connection is
held open). Each request is a JSON line on stdout, after the port on the first line."""
import http.server
import json
import os
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from upload_server import answer_text, describe_upload  # noqa: E402

FOLDER = sys.argv[1]
ACTION = sys.argv[2]
_output = threading.Lock()
_stalled = threading.Event()


def report(record):
    """One JSON line per request: requests are served on threads of their own."""
    with _output:
        sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
        sys.stdout.flush()

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>%s</title></head>
<body><p>%s</p><script>
function go() {
  if (typeof RepositoryBrowser === 'undefined' || !RepositoryBrowser) { setTimeout(go, 50); return; }
  %s
}
go();
</script></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/files/"):
            name = os.path.basename(urllib.parse.unquote(url.path[len("/files/"):]))
            path = os.path.join(FOLDER, name)
            report({"get": url.path, "agent": self.headers.get("User-Agent")})
            if not os.path.isfile(path):
                self.send_error(404)
                return
            data = open(path, "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        mode = url.path.rsplit("/", 1)[-1]
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        report({"page": mode, "query": query})
        if ACTION == "stallfirst" and not _stalled.is_set():
            _stalled.set()
            threading.Event().wait()
        base = "http://%s:%d" % self.server.server_address
        if ACTION == "cancel":
            script = "RepositoryBrowser.cancel();"
        elif mode == "openDlg":
            names = sorted(os.listdir(FOLDER))
            urls = [base + "/files/" + urllib.parse.quote(n) for n in names]
            urls.append("http://127.0.0.3:9/files/elsewhere.oscx")
            script = "RepositoryBrowser.apply(%s);" % json.dumps("\n".join(urls))
        else:
            script = "RepositoryBrowser.apply('plant/boiler');"
        data = (PAGE % (mode, mode, script)).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        record = describe_upload(self)
        report(record)
        answer_text(self, "upload accepted")


# A thread per connection: Chromium may open a second connection it never sends on (a backup
# connection when the first is slow to connect, as on a loaded machine), and a server that serves
# one connection at a time would wait on that one for ever while the page's request queues behind.
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
