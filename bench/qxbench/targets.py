"""The targets, as the report states and checks them. A target is met only
when every repeat of its run meets it; a run too short to judge one, or
repeated fewer than MIN_REPEATS times, says "not measured"."""
from . import figures as fig
from .common import NOT_MEASURED

# The plug-in's own share: the host's ACK latency minus the work floor's,
# frame by frame, the median over the kept events (message files).
TARGET_OWN_SHARE_MS = {"native": 0.1, "win32": 2.0}
# Per-event cost onto a LOG of old files: the host's median ACK over the
# work floor's onto a LOG of the same files.
TARGET_OLD_FILES_TO_FLOOR = 1.05
OLD_FILES_MIN = 100000
# Idle run time above the bare loop, percentage points of one core.
TARGET_IDLE_ABOVE_PP = 0.05
IDLE_MIN_SECONDS = 60
TARGET_RATE_TO_FLOOR_9600 = 0.98
RATE_MIN_FRAMES = 1000
# Memory is flat when the private memory (heap, stacks) grew by at most this
# much from the 1,000th event of a 10,000-event burst to its end.
TARGET_FLAT_ANON_KIB = 128
BURST_EVENTS = 10000
TARGET_DLL_BYTES = 256 * 1024
MIN_REPEATS = 3


def verdict(values, meets, enough=True):
    """"met (3 of 3 repeats)" only when every repeat meets the target."""
    if not values or not enough or len(values) < MIN_REPEATS:
        return NOT_MEASURED
    n = sum(1 for v in values if meets(v))
    return "%s (%d of %d repeats)" % ("met" if n == len(values) else "MISSED", n, len(values))


def fmt_spread(s, unit="", digits=2):
    """"0.08 (0.06-0.11) ms": the median over the repeats and their range."""
    if s is None:
        return NOT_MEASURED
    if s["min"] == s["max"]:
        return "%.*f%s" % (digits, s["median"], unit)
    return "%.*f (%.*f-%.*f)%s" % (digits, s["median"], digits, s["min"], digits, s["max"], unit)


def frames_of(results):
    """The fewest frames a repeat sent to the host (0: every repeat failed)."""
    return min([r["lines"]["host"]["frames"] for r in results if not r.get("failed")] or [0])


def host_size_text(results, report):
    """Under Wine, what the host's own size explains of its own share, by the
    memory probe: the start by the private memory it has above the work floor,
    and the pages copied after the starts by the faults it has above it."""
    rows = report.get("start_by_memory")
    start = fig.over(results, fig.through_probe(fig.private_mib_above_floor,
                                                fig.start_for_memory, rows))
    copies = fig.over(results, fig.through_probe(fig.faults_mib_above_floor,
                                                 fig.copies_for_memory, rows))
    if not start:
        return ""
    rest = fig.over(results, fig.own_share_beyond_size(rows))
    return ("; of it by the host's size (memory probe): %s for the start with %s MiB more "
            "private memory than the floor, %s for %s MiB more pages faulted in per event; "
            "without the start's part %s" % (
                fmt_spread(start, " ms"),
                fmt_spread(fig.over(results, fig.private_mib_above_floor), "", 1),
                fmt_spread(copies, " ms"),
                fmt_spread(fig.over(results, fig.faults_mib_above_floor), "", 2),
                fmt_spread(rest, " ms")))


def own_share_rows(by, report):
    rows = []
    for flavour, want in TARGET_OWN_SHARE_MS.items():
        results = by.get((flavour, "msg"))
        s = results and fig.over(results, fig.own_share)
        if not s:
            continue
        measured = fmt_spread(s, " ms")
        if flavour == "win32":
            measured += host_size_text(results, report)
        rows.append(("%s: the plug-in's own share over the work floor, median over the kept "
                     "events, %d frames" % (flavour, frames_of(results)), "<= %.1f ms" % want,
                     measured, verdict(s["values"], lambda v: v <= want,
                                       frames_of(results) >= RATE_MIN_FRAMES)))
    return rows


def old_files_rows(by):
    rows = []
    for flavour in ("native", "win32"):
        results = by.get((flavour, "burst-old-files"))
        s = results and fig.over(results, fig.burst_ratio)
        if not s:
            continue
        enough = results[0]["old_files"] >= OLD_FILES_MIN and frames_of(results) >= 1000
        rows.append(("%s: per-event cost onto %d old files in LOG against the work floor onto "
                     "the same, %d events" % (flavour, results[0]["old_files"], frames_of(results)),
                     "<= %.2f x" % TARGET_OLD_FILES_TO_FLOOR,
                     fmt_spread(s, " x", 3) + " (host %s, floor %s)" % (
                         fmt_spread(fig.over(results, fig.whole_median("host")), " ms"),
                         fmt_spread(fig.over(results, fig.whole_median("floor")), " ms")),
                     verdict(s["values"], lambda v: v <= TARGET_OLD_FILES_TO_FLOOR, enough)))
    return rows


def idle_rows(by):
    rows = []
    for flavour in ("native", "win32"):
        results = by.get((flavour, "msg"))
        s = results and fig.over(results, fig.idle_above)
        if not s:
            continue
        seconds = min(r["idle"]["seconds"] for r in results if "idle" in r)
        what = ", each with its wineserver" if flavour == "win32" else ""
        rows.append(("%s: idle run time above the bare loop%s, %.0f s" % (flavour, what, seconds),
                     "<= %.2f points" % TARGET_IDLE_ABOVE_PP,
                     fmt_spread(s, " points", 3) + "; two bare loops side by side differ by %s" %
                     fmt_spread(fig.over(results, fig.idle_between_floors), " points", 3),
                     verdict(s["values"], lambda v: v <= TARGET_IDLE_ABOVE_PP,
                             seconds >= IDLE_MIN_SECONDS)))
    return rows


def rate_rows(by):
    rows = []
    for flavour in ("native", "win32"):
        results = by.get((flavour, "paced-9600"))
        s = results and fig.over(results, fig.versus("floor", "rate_ratio"))
        if not s:
            continue
        rows.append(("%s: frames/s at 9600 baud against the work floor, %d frames" % (
            flavour, frames_of(results)), ">= %.2f x" % TARGET_RATE_TO_FLOOR_9600,
            fmt_spread(s, " x", 3), verdict(s["values"], lambda v: v >= TARGET_RATE_TO_FLOOR_9600,
                                            frames_of(results) >= RATE_MIN_FRAMES)))
    return rows


def memory_rows(by):
    rows = []
    for flavour in ("native", "win32"):
        results = by.get((flavour, "burst"))
        if not results:
            continue
        s = fig.over(results, fig.memory_growth)
        rows.append(("%s: private memory growth from the 1,000th to the last of %d events" % (
            flavour, frames_of(results)), "<= %d KiB" % TARGET_FLAT_ANON_KIB,
            fmt_spread(s, " KiB", 0),
            verdict(s and s["values"], lambda v: v <= TARGET_FLAT_ANON_KIB,
                    frames_of(results) >= BURST_EVENTS)))
    return rows


def footprint_rows(report):
    rows = []
    for entry in report["footprint"]:
        if entry["module"].startswith("QXPANELLINK.DLL"):
            ok = entry["bytes"] <= TARGET_DLL_BYTES and entry["only_system_and_host"]
            rows.append(("%s size, imports only system DLLs and Viroror.exe" % entry["module"],
                         "<= 256 KiB", "%.1f KiB, imports %s" % (
                             entry["bytes"] / 1024.0,
                             ", ".join(i["dll"] for i in entry["imports"])),
                         "met" if ok else "MISSED"))
    return rows


def delivery_rows(by):
    rows = []
    for (flavour, label), results in by.items():
        bad = [r["repeat"] for r in results if not r.get("ok")]
        if bad:
            rows.append(("%s %s: every frame acknowledged, every kept event delivered once, by "
                         "the host and by the work floor" % (flavour, label), "yes",
                         "NO in repeat %s" % ", ".join(map(str, bad)), "MISSED"))
    return rows


def targets(report):
    by = fig.groups(report["e2e"])
    return (own_share_rows(by, report) + old_files_rows(by) + idle_rows(by) + rate_rows(by) +
            memory_rows(by) + footprint_rows(report) + delivery_rows(by))
