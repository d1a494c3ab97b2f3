"""The end-to-end runs: which there are, each run of the e2e bench, the
repeats, and with --together the runs side by side."""
import concurrent.futures
import json
import os
import subprocess
import time

from .common import bench_env


def flavours(args):
    return ("native",) + (() if args.no_wine else ("win32",))


def short_frames(args):
    """Frames of the runs without a target of their own."""
    return 20 if args.quick else min(args.frames, 300)


def run_list(args):
    """The end-to-end runs: (label, flavour, options). Every run has the work
    floor beside the host; the run with message files also the receive floor
    and the idle window. The bursts come first: with --together they then
    meet the same load from their first event to their last."""
    f, short = args.frames, short_frames(args)
    paced = 20 if args.quick else f
    runs = []
    for flavour in flavours(args):
        runs.append(("burst", flavour, ["--burst", "--frames", str(args.burst_events)]))
        if args.old_files > 0:
            runs.append(("burst-old-files", flavour,
                         ["--burst", "--frames", str(args.old_files_events), "--old-files",
                          str(args.old_files)]))
        runs += [
            ("msg", flavour, ["--frames", str(f), "--floors", "work,receive",
                              "--idle-seconds", str(args.idle_seconds)]),
            ("ini", flavour, ["--frames", str(f), "--delivery", "ini"]),
            ("msg-no-batch", flavour, ["--frames", str(short), "--no-batch"]),
            ("paced-9600", flavour, ["--frames", str(paced), "--baud", "9600"]),
            ("paced-115200", flavour, ["--frames", str(short), "--baud", "115200"]),
        ]
    wanted = set(args.runs.split(",")) if args.runs else None
    return [r for r in runs if wanted is None or r[0] in wanted]


def e2e(args, label, flavour, options, prefix, repeat):
    """One run of the e2e bench; its JSON with when it ran and the load."""
    out = os.path.join(args.work, "e2e-%s-%s-%d.json" % (flavour, label, repeat + 1))
    build = args.win32_build if flavour == "win32" else args.native_build
    exe = ".exe" if flavour == "win32" else ""
    cmd = [os.path.join(args.native_build, "bin", "qx_e2e_bench"), "--flavour", flavour,
           "--label", label, "--json", out, "--seed", str(repeat + 1),
           "--bare-loop", os.path.join(build, "bin", "qx_bare_loop" + exe)] + options
    if flavour == "win32":
        cmd += ["--bin", os.path.join(build, "bin"), "--floor-prefix", prefix + "-floor"]
    env = bench_env(args, QX_WINEPREFIX=prefix)
    if os.path.exists(out):
        os.remove(out)
    load, started = os.getloadavg()[0], time.time()
    subprocess.run(cmd, cwd=args.work, env=env, check=False)
    try:
        with open(out) as f:
            result = json.load(f)
    except (OSError, ValueError):
        # The run did not get as far as its result: counted as failed.
        result = {"label": label, "flavour": flavour, "failed": True, "ok": False}
    result.update(repeat=repeat + 1, started=started, ended=time.time(), load_before=load,
                  load_after=os.getloadavg()[0])
    return result


def sequences(args):
    """(name, Wine prefix) of each sequence of runs: one per flavour; with
    --together the Wine burst onto old files in a sequence and prefix of its own."""
    names = [("native", args.wineprefix)]
    if not args.no_wine:
        names.append(("win32", args.wineprefix))
        if args.together:
            names.append(("win32-old-files", args.wineprefix + "-old"))
    return names


def in_sequence(label, flavour, name, together):
    if name == "win32-old-files":
        return flavour == "win32" and label == "burst-old-files"
    if name == "win32" and together:
        return flavour == "win32" and label != "burst-old-files"
    return flavour == name


def run_sequence(args, runs, name, prefix):
    """Every repeat of the sequence's runs: all runs once, then all again, so
    that a slow spell of the machine does not fall on one run's repeats only."""
    mine = [r for r in runs if in_sequence(r[0], r[1], name, args.together)]
    return [e2e(args, label, flavour, options, prefix, repeat)
            for repeat in range(args.repeats) for label, flavour, options in mine]


def mark_shared(results):
    """Each run's `shared_with`: the runs whose time overlapped its own."""
    for r in results:
        r["shared_with"] = ["%s %s #%d" % (o["flavour"], o["label"], o["repeat"])
                            for o in results
                            if o is not r and o["started"] < r["ended"] and
                            r["started"] < o["ended"]]


def run_all(args):
    runs = run_list(args)
    entries = sequences(args)
    if args.together:
        with concurrent.futures.ThreadPoolExecutor(len(entries)) as pool:
            parts = list(pool.map(lambda e: run_sequence(args, runs, *e), entries))
    else:
        parts = [run_sequence(args, runs, *e) for e in entries]
    results = [r for part in parts for r in part]
    mark_shared(results)
    return results
