"""Where the demonstration's benchmarks keep what they install and write (npm peers, working
folders, nginx's files): a folder of the benchmarks' own, never the build folder, so that a build
folder that another user made, or a read-only one, still runs them. --state names it; else
ULVO_BENCH_STATE; by default ulvo/bench below the user's cache ($XDG_CACHE_HOME, else ~/.cache),
as the C++ benchmarks' bench/statedir.h."""
import os
import pathlib


def add_option(parser):
    parser.add_argument("--state", default="",
                        help="the benchmarks' own folder (default $ULVO_BENCH_STATE, else ~/.cache/ulvo/bench)")


def root(named=""):
    if named:
        path = pathlib.Path(named)
    elif os.environ.get("ULVO_BENCH_STATE"):
        path = pathlib.Path(os.environ["ULVO_BENCH_STATE"])
    else:
        cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        path = pathlib.Path(cache) / "ulvo" / "bench"
    path = path.resolve()
    try:
        path.mkdir(parents=True, exist_ok=True)
        path.chmod(0o700)
    except OSError as error:
        raise SystemExit(f"cannot make the benchmarks' folder {path} ({error.strerror}): name one of yours with --state")
    return path


def demo_state(work):
    """The folder beside the demonstration's working folder WORK where scripts/run-demo keeps the
    station's machine stores (machine/), the running processes' files (run/: their ids and ports)
    and their logs (log/)."""
    work = pathlib.Path(work)
    return work.parent / (work.name + ".state")


def demo_account(work):
    """The demonstration's web account that may write, as scripts/run-demo keeps it beside the
    working folder WORK: {"account": name, "password": password}."""
    work = pathlib.Path(work)
    kept = work.parent / (work.name + ".account")
    return dict(line.split(" ", 1) for line in kept.read_text().splitlines() if " " in line)


def locked_port():
    """A loopback port free now and the descriptor of its machine lock, as the test programs' port
    picker takes one (tests/support/freeport.h): below the kernel's range of ephemeral ports, from
    which every outgoing connection of the machine takes its local port (a port found free there
    can be taken by some other client before the server binds it), and locked in
    $TMPDIR/ulvo-test-ports, so that no test is given it while the lock is held (close the
    descriptor when the run ends)."""
    import fcntl
    import random
    import socket
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    first = 10000 if low > 12000 else 1024
    folder = pathlib.Path(os.environ.get("TMPDIR") or "/tmp") / "ulvo-test-ports"
    folder.mkdir(mode=0o700, exist_ok=True)
    for _ in range(1000):
        port = random.randrange(first, low)
        fd = os.open(folder / str(port), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", port))
            return port, fd
        except OSError:
            os.close(fd)
    raise OSError("no free loopback port below the ephemeral range")


def page_client(state, work):
    """The page's browser build of socket.io client 2 in the working folder WORK, from npm's
    package in STATE/demo-npm (installed there once): scripts/run-demo would otherwise install it
    below the build folder."""
    import shutil
    import subprocess
    target = pathlib.Path(work) / "web" / "www" / "js" / "socket.io.js"
    if target.exists():
        return
    modules = pathlib.Path(state) / "demo-npm"
    setup = pathlib.Path(__file__).resolve().parents[2] / "web" / "tests" / "node" / "setup.sh"
    subprocess.run(["sh", str(setup), str(modules), "socket.io-client@2"], check=True)
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(modules / "node_modules" / "socket.io-client" / "dist" / "socket.io.js", target)


def log_bytes(work):
    """Bytes in the station's logs: its programs' output (log/) and its trace logs (every folder
    below ULVO_LOG_DIR), in the state folder beside the working folder WORK."""
    total = 0
    state = demo_state(work)
    roots = [state / "log"] + [d for d in state.rglob("ULVO_LOG_DIR") if d.is_dir()]
    for root in roots:
        for path in root.rglob("*"):
            try:
                if path.is_file():
                    total += path.stat().st_size
            except OSError:
                pass
    return total
