# A stand-in for the service point's HTTP face: answers GET requests on the address and port
# given, one scripted answer per request in order, and prints each request's path as it comes.
# An answer "@silent" is never sent; "@big" is a body of 10 MB.
import http.server
import socketserver
import sys
import threading

host, port = sys.argv[1], int(sys.argv[2])
answers = sys.argv[3:]
lock = threading.Lock()
count = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with lock:
            n = count[0]
            count[0] += 1
        print("GET " + self.path, flush=True)
        answer = answers[n] if n < len(answers) else "{}"
        if answer == "@silent":
            threading.Event().wait(600)
            return
        body = (b"x" * (10 * 1024 * 1024)) if answer == "@big" else answer.encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server((host, port), Handler)
print("ready", flush=True)
server.serve_forever()
