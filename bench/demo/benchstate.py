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
    below ULVO_LOG_DIR)."""
    total = 0
    roots = [pathlib.Path(work) / "log"] + [d for d in pathlib.Path(work).rglob("ULVO_LOG_DIR") if d.is_dir()]
    for root in roots:
        for path in root.rglob("*"):
            try:
                if path.is_file():
                    total += path.stat().st_size
            except OSError:
                pass
    return total
