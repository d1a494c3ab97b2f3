"""A whole bench run: the probes, the end-to-end runs, the report."""
import json
import os
import subprocess
import time

from . import probes, runs
from .common import ROOT, bench_env, wine_prefixes
from .targets import targets
from .text import text_report


def wine_probes(args, report):
    if args.no_wine:
        return
    report["create_cost"] = probes.create_cost(args)
    report["delivery_cost"] = probes.delivery_cost(args, runs.short_frames(args))
    report["start_by_memory"] = probes.start_by_memory(args)


def stop_wineservers(args):
    for prefix in wine_prefixes(args):
        subprocess.run(["wineserver", "-k"], env=bench_env(args, WINEPREFIX=prefix),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def measure(args):
    report = {"when": time.strftime("%Y-%m-%d %H:%M"), "cpus": os.cpu_count(),
              "load_at_start": os.getloadavg()[0], "quick": args.quick,
              "repeats": args.repeats, "together": args.together,
              "commit": subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                                       capture_output=True, text=True).stdout.strip()}
    try:
        if not args.no_wine:
            subprocess.run([os.path.join(ROOT, "cmake", "wine-prefix.sh"), args.wineprefix],
                           check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=bench_env(args))
        report["micro"] = probes.micro(args)
        report["batch_start"] = probes.batch_start(args)
        wine_probes(args, report)
        report["e2e"] = runs.run_all(args)
    finally:
        if not args.no_wine:
            stop_wineservers(args)
    report["footprint"] = probes.footprint(args)
    report["targets"] = targets(report)
    report["load_at_end"] = os.getloadavg()[0]
    return report


def run(args):
    """Builds (unless told not to), measures, writes report.json and
    report.txt into the work folder and prints one of them; 1 when a run lost
    a frame or an event."""
    os.makedirs(args.work, exist_ok=True)
    if not args.no_build:
        probes.build(args)
    report = measure(args)
    with open(os.path.join(args.work, "report.json"), "w") as f:
        json.dump(report, f, indent=1)
    if args.json:
        print(json.dumps(report, indent=1))
    else:
        text = text_report(report)
        with open(os.path.join(args.work, "report.txt"), "w") as f:
            f.write(text + "\n")
        print(text)
    return 1 if any(not r.get("ok") for r in report["e2e"]) else 0
