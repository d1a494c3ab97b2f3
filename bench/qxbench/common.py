"""What the bench's parts share: the tree, logging, commands, the environment."""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NOT_MEASURED = "not measured"


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(cmd, **kw):
    log("+ " + " ".join(cmd))
    return subprocess.run(cmd, check=True, **kw)


def bench_env(args, **extra):
    """The environment of everything the bench starts: its own temporary folder
    (work directories, ptys' lock files, COM numbers, and the Wine servers'
    sockets, so every Wine program of a prefix meets the same server)."""
    tmp = os.path.join(args.work, "tmp")
    os.makedirs(tmp, exist_ok=True)
    return dict(os.environ, TMPDIR=tmp, **extra)


def wine_prefixes(args):
    """Every Wine prefix a run may use: the host's, the Wine burst onto old
    files' own (with --together), and the floors' beside each."""
    hosts = [args.wineprefix, args.wineprefix + "-old"]
    return [p + suffix for p in hosts for suffix in ("", "-floor-work", "-floor-receive")]
