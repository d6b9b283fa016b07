"""What the stand-ins of the request-answer process servers share (imported by
domvar_server.py and prastel_service.py, which run from this folder): the request read and
logged, a silent peer, one frame written as the mode says, and the loopback server that serves
every connection on a thread of its own."""
import socket
import threading
import time


def read_request(conn, request_pattern, log):
    """The request text once it matches (appended as a line to the log file), or None when the
    peer closed first or sent more than 512 bytes that never matched."""
    conn.settimeout(10)
    request = b""
    while not request_pattern.match(request):
        chunk = conn.recv(256)
        if not chunk:
            return None
        request += chunk
        if len(request) > 512:
            return None
    with open(log, "ab") as f:
        f.write(request + b"\n")
    return request


def stay_silent(conn):
    """Never answers; returns when the peer closes."""
    conn.settimeout(None)
    while conn.recv(256):
        pass


def send_frame(conn, one, args):
    """One frame: twice in one write (--join), a byte at a time (--split), or whole."""
    if args["join"]:
        conn.sendall(one + one)
    elif args["split"]:
        for i in range(len(one)):
            conn.sendall(one[i:i + 1])
            time.sleep(0.002)
    else:
        conn.sendall(one)


def serve_forever(port, serve, args, log):
    """Listens on 127.0.0.1:port and runs serve(conn, args, log) for each connection."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(8)
    while True:
        conn, _ = server.accept()

        def run(c=conn):
            try:
                serve(c, args, log)
            except OSError:
                pass
            finally:
                c.close()
        threading.Thread(target=run, daemon=True).start()
