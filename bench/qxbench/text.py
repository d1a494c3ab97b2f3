"""The report for people: one table per part."""
from . import figures as fig
from .common import NOT_MEASURED
from .targets import fmt_spread


def table(headers, rows):
    widths = [max([len(str(h))] + [len(str(r[i])) for r in rows]) for i, h in enumerate(headers)]
    out = ["  ".join(str(h).ljust(w) for h, w in zip(headers, widths)),
           "  ".join("-" * w for w in widths)]
    out += ["  ".join(str(c).ljust(w) for c, w in zip(r, widths)) for r in rows]
    return "\n".join(out)


def cell(results, figure, digits=2):
    """A figure's median over the repeats (their range); "-" where no repeat has it."""
    s = fig.over(results, figure)
    return "-" if s is None else fmt_spread(s, "", digits)


def ms(value, digits=3):
    return "%.*f" % (digits, value / 1000.0)


def header(report):
    return ("QX Panel Link benchmarks  (%s, commit %s, %s CPUs, load %.1f at start and %.1f at "
            "the end, %d repeats%s%s)" % (
                report["when"], report.get("commit", "?"), report["cpus"],
                report["load_at_start"], report["load_at_end"], report["repeats"],
                ", QUICK: figures of short runs" if report["quick"] else "",
                ", native and Wine runs at the same time" if report["together"] else ""))


def micro_section(report):
    rows = []
    for b in report["micro"]["benchmarks"]:
        extra = ""
        if b["bytes_per_s"]:
            extra = "%.1f MB/s, %.0f frames/s" % (b["bytes_per_s"] / 1e6, b["frames_per_s"] or 0)
        rows.append((b["name"], "%.3f" % b["real_us"], "%.3f" % b["cpu_us"],
                     "%.0f/s" % b["items_per_s"] if b["items_per_s"] else "-", extra,
                     b["error"] or ""))
    return ["Micro-benchmarks (native)",
            table(("benchmark", "real us", "cpu us", "items", "throughput", "error"), rows)]


def probe_sections(report):
    rows = []
    for flavour, by in report["batch_start"].items():
        for key, what in (("batch", "a batch file that ends at once"),
                          ("no_batch", "no batch file (the start fails)")):
            if key in by:
                b = by[key]
                rows.append((flavour, what, b["starts"], ms(b["median_us"]), ms(b["p90_us"])))
    out = ["The batch start on its own: one CProcess Run(1, 1) + Detach(), each after the "
           "receiver's 20 ms pause",
           table(("flavour", "start of", "starts", "median ms", "p90 ms"), rows), ""]
    if report.get("create_cost"):
        out += ["Under Wine, creating one new file (CREATE_NEW, as an event file's name is taken) "
                "by the files its folder already holds:",
                table(("files in the folder", "median ms", "p90 ms"),
                      [(int(c["files"]), ms(c["median_us"]), ms(c["p90_us"]))
                       for c in report["create_cost"]]), ""]
    if report.get("start_by_memory"):
        out += ["Under Wine, one batch start by the memory the starting process has written "
                "(Wine creates a process by forking the caller), and writing that memory once "
                "after the start:",
                table(("MiB written", "start median ms", "writing it after, median ms"),
                      [(int(m["mib"]), ms(m["start_median_us"]), ms(m["write_after_median_us"]))
                       for m in report["start_by_memory"]]), ""]
    if report.get("delivery_cost"):
        d = report["delivery_cost"]
        out += ["Under Wine, the plug-in's own work per event in one process, %d events:"
                % d["events"],
                table(("part", "median ms", "p90 ms"),
                      [(what, ms(d[key]["median_us"]), ms(d[key]["p90_us"]))
                       for key, what in (("delivery",
                                          "delivery without the batch start, LOG growing"),
                                         ("delivery_empty_log", "the same onto an empty LOG"),
                                         ("log_entry", "one traffic-log entry (the frame's dump)"))
                       ]), ""]
    return out


def once(results):
    return "%d/%d" % (sum(1 for r in results if r.get("ok")), len(results))


def figure_rows(by, bursts, columns):
    """A row per run (the bursts, or the others) that has host figures: its
    flavour and label, a cell per (figure, digits) of `columns`, and how many
    repeats were every frame and event once."""
    rows = []
    for (flavour, label), results in by.items():
        if ("burst" in label) != bursts or not fig.over(results, fig.whole_median("host")):
            continue
        rows.append((flavour, label) + tuple(cell(results, f, d) for f, d in columns) +
                    (once(results),))
    return rows


FRAMES = (fig.line_figure("host", "frames"), 0)
LATENCY_COLUMNS = [FRAMES, (fig.kept_median("host"), 2), (fig.kept_median("floor"), 2),
                   (fig.own_share, 2), (fig.versus("floor", "difference_kept_ms", "p90"), 2),
                   (fig.versus("floor", "difference_not_kept_ms"), 2),
                   (fig.kept_median("receive floor"), 2), (fig.work_over_receive, 2)]
COST_COLUMNS = [(fig.line_figure("host", "frames_per_s"), 2),
                (fig.line_figure("floor", "frames_per_s"), 2),
                (fig.versus("floor", "rate_ratio"), 3)] + [
    (fig.line_figure(line, key), digits)
    for key, digits in (("run_ms_per_frame", 3), ("wineserver_run_ms_per_frame", 3),
                        ("minor_faults_per_frame", 1))
    for line in ("host", "floor")]
BURST_COLUMNS = [FRAMES, (lambda r: r.get("old_files"), 0),
                 (fig.slice_median("host", "first"), 2), (fig.slice_median("host", "last"), 2),
                 (fig.slice_median("floor", "first"), 2), (fig.slice_median("floor", "last"), 2),
                 (fig.burst_ratio, 3), (fig.line_figure("host", "run_ms_per_frame"), 2),
                 (fig.line_figure("floor", "run_ms_per_frame"), 2)]


def e2e_sections(by):
    return [
        "End to end over a pty: the host beside the work floor (and, with message files, the "
        "receive floor), each frame to every line once the previous ACK on that line arrived, "
        "frame by frame in a shuffled order. Latency = the frame's last byte to its ACK, in ms, "
        "the median over the kept events; each cell the median over the repeats (their range). "
        "Own share = host - work floor, frame by frame, median over the kept events.",
        table(("flavour", "run", "frames", "host", "work floor", "own share", "own share p90",
               "own share, frames without delivery", "receive floor", "work floor - receive",
               "ok"), figure_rows(by, False, LATENCY_COLUMNS)), "",
        "Rate, run time (schedstat) and minor page faults per frame over the traffic, the idle "
        "loops meanwhile included:",
        table(("flavour", "run", "host frames/s", "floor frames/s", "host / floor",
               "host ms/frame",
               "floor ms/frame", "host's wineserver", "floor's wineserver",
               "host page faults/frame", "floor page faults/frame", "ok"),
              figure_rows(by, False, COST_COLUMNS)), "",
        "Bursts: kept events only, without a break, to the host and the work floor at the same "
        "time, each onto a LOG of its own with the same old files; median ACK of the first 500 "
        "events and of the last 500, in ms",
        table(("flavour", "run", "events", "old files", "host first", "host last", "floor first",
               "floor last", "host / floor, all events", "host ms/event", "floor ms/event",
               "ok"), figure_rows(by, True, BURST_COLUMNS)), ""]


def idle_section(by):
    rows = []
    for (flavour, label), results in by.items():
        with_idle = [r for r in results if "idle" in r]
        if not with_idle:
            continue

        def pct(key):
            return cell(with_idle, lambda r: r["idle"].get(key, {}).get("run_pct_of_core"), 3)
        rows.append((flavour, "%.0f s" % with_idle[0]["idle"]["seconds"], pct("host"),
                     pct("host_wineserver"), pct("reference"), pct("reference_wineserver"),
                     pct("second_reference"), pct("second_reference_wineserver"),
                     cell(with_idle, fig.idle_above, 3),
                     cell(with_idle, fig.idle_between_floors, 3)))
    out = ["Idle (no traffic): run time from the scheduler's accounting (schedstat) in % of a "
           "core, the host, the receive floor and the (idle) work floor at the same time",
           table(("flavour", "window", "host", "its wineserver", "bare loop", "its wineserver",
                  "second bare loop", "its wineserver", "host above the bare loop, points",
                  "second bare loop above the first, points"), rows)]
    for (flavour, label), results in by.items():
        for r in results:
            if "idle" in r and r["idle"].get("host_threads"):
                out.append("%s #%d host threads (run time %% of a core / wake-ups per s, the "
                           "first thread first): %s" % (flavour, r["repeat"],
                                                        r["idle"]["host_threads"]))
    return out + [""]


def kib(value):
    return NOT_MEASURED if value is None or value < 0 else "%d KiB" % value


def memory_section(by):
    rows = []
    for (flavour, label), results in by.items():
        if label not in ("msg", "burst", "burst-old-files"):
            continue
        for r in results:
            m = r.get("memory")
            if not m:
                continue
            flat = m["flat_measured"]
            rows.append((flavour, label, r["repeat"], kib(m["rss_start_kib"]),
                         kib(m["rss_after_warm_up_kib"]),
                         kib(m.get("rss_flat_from_kib")) if flat else NOT_MEASURED,
                         kib(m["rss_end_kib"]),
                         "%+d KiB" % m["rss_anon_growth_after_flat_from_kib"] if flat
                         else NOT_MEASURED))
    return ["Memory (resident set of the host)",
            table(("flavour", "run", "repeat", "after start", "after 100 frames",
                   "after 1,000 events", "at the end", "private growth from 1,000 events"),
                  rows), ""]


def footprint_section(report):
    rows = []
    for e in report["footprint"]:
        imp = ", ".join("%s%s" % (i["dll"], "" if i["system"] or i["dll"].lower() == "viroror.exe"
                                  else " (NOT SYSTEM)") for i in e.get("imports", []))
        rows.append((e["module"], "%d B (%.1f KiB)" % (e["bytes"], e["bytes"] / 1024.0),
                     imp or "-"))
    return ["Footprint", table(("module", "size", "imports"), rows), ""]


def shared_section(report, by):
    if not report["together"]:
        return ["Every run had the machine to itself (no --together).", ""]
    out = ["Runs that shared the machine (--together):"]
    for (flavour, label), results in by.items():
        others = sorted({" ".join(o.split()[:2]) for r in results for o in r["shared_with"]})
        out.append("  %s %s: %s" % (flavour, label, ", ".join(others) or "none"))
    return out + [""]


def text_report(report):
    by = fig.groups(report["e2e"])
    out = [header(report), ""] + micro_section(report) + [""] + probe_sections(report)
    out += e2e_sections(by) + idle_section(by)
    out += memory_section(by) + footprint_section(report) + shared_section(report, by)
    out += ["Targets", table(("target", "wanted", "measured", ""), report["targets"])]
    return "\n".join(out)
