# The loopback server of the python3 stand-ins of outside devices: it listens, says "port N" on
# standard output, serves each connection on a daemon thread of its own and hands each line of
# standard input to the stand-in's command handler until the input ends.
import socket, sys, threading


def serve(address, port, backlog, make_client, clients, lock, command, out):
    """`make_client(socket)` makes a connection's client, whose run() serves it; it joins
    `clients` under `lock`. `command(line)` takes each line read from standard input."""
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((address, port))
    srv.listen(backlog)
    out("port %d" % srv.getsockname()[1])

    def accept():
        while True:
            s, _ = srv.accept()
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            client = make_client(s)
            with lock:
                clients.append(client)
            threading.Thread(target=client.run, daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    for line in sys.stdin:
        command(line)
