#!/usr/bin/python3
"""One round of Debian's supervisor for the station service benchmark: through supervisord's XML-RPC
interface on its UNIX socket, starts every program and waits until all COUNT run, then stops them
and waits until all are stopped (their processes reaped). Prints the two times in seconds, measured
here, after the interpreter has started:

    supervisor_run.py SOCKET COUNT   ->   "<start seconds> <stop seconds>"
"""
import sys
import time
import xmlrpc.client

from supervisor.xmlrpc import SupervisorTransport

sock, count = sys.argv[1], int(sys.argv[2])
server = xmlrpc.client.ServerProxy("http://127.0.0.1", transport=SupervisorTransport(None, None, "unix://" + sock))


def count_in(state):
    return sum(1 for p in server.supervisor.getAllProcessInfo() if p["statename"] == state)


# The same pause between polls as the manager's side (5 ms): a tighter poll only loads supervisord,
# whose one thread answers the polls beside its own work.
POLL_SECONDS = 0.005


def wait_for(state):
    deadline = time.monotonic() + 120
    while count_in(state) != count:
        if time.monotonic() > deadline:
            sys.exit(f"not all {state}")
        time.sleep(POLL_SECONDS)


wait_for("STOPPED")
t0 = time.monotonic()
server.supervisor.startAllProcesses(True)
wait_for("RUNNING")
t1 = time.monotonic()
server.supervisor.stopAllProcesses(True)
wait_for("STOPPED")
t2 = time.monotonic()
print(f"{t1 - t0:.6f} {t2 - t1:.6f}", flush=True)
