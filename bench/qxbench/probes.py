"""The parts of the bench beside the end-to-end runs: the build, the
micro-benchmarks, the batch start's own time, the Win32 probes under Wine
and the module's footprint."""
import json
import os
import re
import shutil
import subprocess

from .common import ROOT, bench_env, log, run


def build(args):
    native = args.native_build
    run(["cmake", "--preset", "native", "-B", native], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", native, "-j", str(args.jobs), "--target",
         "qx_micro_bench", "qx_batch_start_bench", "qx_e2e_bench", "qx_bare_loop",
         "qx_host_program", "QXPANELLINK"], cwd=ROOT, stdout=subprocess.DEVNULL)
    if not args.no_wine:
        win32 = args.win32_build
        run(["cmake", "--preset", "win32", "-B", win32], cwd=ROOT, stdout=subprocess.DEVNULL)
        run(["cmake", "--build", win32, "-j", str(args.jobs), "--target",
             "qx_host_program", "QXPANELLINK", "qx_bare_loop", "qx_batch_start",
             "qx_create_cost", "qx_delivery_cost", "qx_start_by_memory"], cwd=ROOT,
            stdout=subprocess.DEVNULL)


def google_benchmark(args, program, out_name, min_time):
    """Runs a Google Benchmark program of the native build; its JSON."""
    out = os.path.join(args.work, out_name)
    run([os.path.join(args.native_build, "bin", program), "--benchmark_out=" + out,
         "--benchmark_out_format=json", "--benchmark_min_time=%s" % min_time], cwd=args.work,
        stdout=subprocess.DEVNULL)
    with open(out) as f:
        return json.load(f)


def micro(args):
    data = google_benchmark(args, "qx_micro_bench", "micro.json", "0.05" if args.quick else "0.5")
    rows = []
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        rows.append({
            "name": b["name"],
            "real_us": b["real_time"] * scale,
            "cpu_us": b["cpu_time"] * scale,
            "items_per_s": b.get("items_per_second"),
            "bytes_per_s": b.get("bytes_per_second"),
            "frames_per_s": b.get("frames/s"),
            "error": b.get("error_message"),
        })
    return {"context": {k: data["context"].get(k) for k in ("num_cpus", "mhz_per_cpu",
                                                              "load_avg")},
            "benchmarks": rows}


def batch_start(args):
    """CProcess Run + Detach on its own, median and p90 in microseconds, with
    and without a batch file: natively from Google Benchmark, under Wine from
    the Win32 program; each start after the receiver's 20 ms pause."""
    result = {}
    data = google_benchmark(args, "qx_batch_start_bench", "batch-start.json",
                            "0.05" if args.quick else "1")
    for b in data["benchmarks"]:
        key = "batch" if b["name"].startswith("BM_RunDetach/batch:1") else "no_batch"
        result.setdefault("native", {})[key] = {
            "starts": b["iterations"], "median_us": b["median_us"], "p90_us": b["p90_us"]}
    if not args.no_wine:
        text = wine_probe(args, "batch-start-win32", "qx_batch_start.exe",
                          ["20" if args.quick else "200", "20"])
        result["win32"] = json.loads(text.strip().splitlines()[-1])
    return result


def wine_probe(args, folder, program, program_args):
    """Runs one of the Win32 probes under Wine in a fresh scratch folder of its
    own (removed afterwards); its standard output."""
    work = os.path.join(args.work, "tmp", folder)
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    env = bench_env(args, WINEPREFIX=args.wineprefix, WINEARCH="win32", WINEDEBUG="-all")
    log("+ wine %s %s" % (program, " ".join(program_args)))
    text = subprocess.run(["wine", os.path.join(args.win32_build, "bin", program)] + program_args,
                          cwd=work, env=env, check=True, capture_output=True, text=True).stdout
    shutil.rmtree(work)
    return text


def rows_of(text, names):
    """The probe's output lines as dictionaries of numbers named `names`."""
    return [dict(zip(names, map(float, line.split()))) for line in text.strip().splitlines()]


def create_cost(args):
    """Under Wine: one new file's exclusive creation, by the files its folder
    already holds. Wine looks a name that does not exist yet up
    case-insensitively, by reading the folder."""
    counts = ["0", "100"] if args.quick else ["0", "1000", "5000", "10000", "20000"]
    text = wine_probe(args, "create-cost", "qx_create_cost.exe", ["."] + counts)
    return rows_of(text, ("files", "median_us", "p90_us"))


def start_by_memory(args):
    """Under Wine: one batch start by how much memory the starting process has
    written (Wine forks the caller to create a process), and what writing that
    memory once after the start costs."""
    sizes = ["0", "4"] if args.quick else ["0", "2", "4", "8", "16", "32"]
    text = wine_probe(args, "start-by-memory", "qx_start_by_memory.exe", sizes)
    return rows_of(text, ("mib", "start_median_us", "write_after_median_us"))


def delivery_cost(args, events):
    """Under Wine: the plug-in's own work per event part by part, in one process:
    the delivery without the batch start (onto a LOG that grows two files an
    event, and onto an empty one) and one traffic-log entry."""
    text = wine_probe(args, "delivery-cost", "qx_delivery_cost.exe", [str(events)])
    return json.loads(text.strip().splitlines()[-1])


def imports(path):
    try:
        text = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], check=True,
                              capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return re.findall(r"DLL Name: (\S+)", text)


def footprint(args):
    system32 = os.path.join(args.wineprefix, "drive_c", "windows", "system32")
    modules = {
        "QXPANELLINK.DLL": os.path.join(args.win32_build, "bin", "QXPANELLINK.DLL"),
        "QXPANELLINK.DLL (Microsoft ABI)": os.path.join(ROOT, "build", "win32-msvcabi", "bin",
                                                        "QXPANELLINK.DLL"),
        "QXPANELLINK.so": os.path.join(args.native_build, "bin", "QXPANELLINK.so"),
    }
    result = []
    for name, path in modules.items():
        if not os.path.exists(path):
            continue
        entry = {"module": name, "path": path, "bytes": os.path.getsize(path)}
        if path.endswith(".DLL"):
            entry["imports"] = []
            for dll in imports(path) or []:
                # A system DLL is one Windows (here: Wine's prefix) brings along.
                system = os.path.join(system32, dll.lower())
                entry["imports"].append({
                    "dll": dll, "system": os.path.exists(system),
                    "bytes": os.path.getsize(system) if os.path.exists(system) else None})
            entry["only_system_and_host"] = all(i["system"] or i["dll"].lower() == "viroror.exe"
                                                for i in entry["imports"])
        result.append(entry)
    return result
