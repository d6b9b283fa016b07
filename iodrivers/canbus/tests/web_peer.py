#!/usr/bin/python3
# The adapter's web server for the reboot request: listens on port 80 of the address given
# (127.0.0.1 by default), prints "listening" once ready, then "request <hex>" with the bytes of
# each request (up to its blank line) and answers it. With "silent" it reads and never answers.
import socket, sys

address = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
silent = "silent" in sys.argv[2:]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((address, 80))
listener.listen(4)
print("listening", flush=True)
held = []
while True:
    conn, _ = listener.accept()
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    print("request " + data.hex(), flush=True)
    if silent:
        held.append(conn)
        continue
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK")
    conn.close()
