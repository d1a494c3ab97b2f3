"""The figures the report reads from the runs: one figure per repeat of a
run, and over the repeats their median and spread."""
import statistics


def spread(values):
    """Median, least and greatest of the repeats' values; None without any."""
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "values": values}


def groups(results):
    """The runs' results by (flavour, label), in their first order, each list
    in the order of the repeats."""
    by = {}
    for r in results:
        by.setdefault((r["flavour"], r["label"]), []).append(r)
    return by


def over(results, figure):
    """`figure` of each repeat that has it, as a spread."""
    return spread([figure(r) for r in results if not r.get("failed")])


def line(r, name):
    return r.get("lines", {}).get(name)


def kept_median(name):
    """The median ACK latency of a line's kept events."""
    def figure(r):
        x = line(r, name)
        return x["latency_kept_ms"]["median"] if x and x["latency_kept_ms"]["count"] else None
    return figure


def versus(name, key, field="median"):
    """A figure of the host against a floor, frame by frame."""
    def figure(r):
        v = r.get("versus", {}).get(name)
        if not v:
            return None
        x = v[key]
        return x[field] if isinstance(x, dict) else x
    return figure


def own_share(r):
    """The host's latency minus the work floor's, frame by frame, median over
    the frames of kept events: the plug-in's own share."""
    return versus("floor", "difference_kept_ms")(r)


def work_over_receive(r):
    """The specified work on this platform: the work floor's kept events'
    median above the receive floor's."""
    work, receive = kept_median("floor")(r), kept_median("receive floor")(r)
    return None if work is None or receive is None else work - receive


def line_figure(name, key):
    def figure(r):
        x = line(r, name)
        return x.get(key) if x else None
    return figure


def whole_median(name):
    """The median ACK latency of all of a line's frames (a burst's events)."""
    def figure(r):
        x = line(r, name)
        return x["latency_ms"]["median"] if x and x["latency_ms"]["count"] else None
    return figure


def burst_ratio(r):
    """A burst's per-event cost: the host's median ACK over the floor's."""
    host, floor = whole_median("host")(r), whole_median("floor")(r)
    return host / floor if host and floor else None


def slice_median(name, which):
    def figure(r):
        s = r.get("burst_slices", {}).get(name)
        return s[which + "_median_ms"] if s else None
    return figure


def idle_pair(r):
    """(host, bare loop) run time in % of a core over the idle window; under
    Wine each with its wineserver."""
    i = r.get("idle")
    if not i or "reference" not in i:
        return None
    host = i["host"]["run_pct_of_core"] + i.get("host_wineserver", {}).get("run_pct_of_core", 0)
    bare = i["reference"]["run_pct_of_core"] + i.get("reference_wineserver", {}).get(
        "run_pct_of_core", 0)
    return host, bare


def idle_above(r):
    """The host's idle run time above the bare loop's, in percentage points of
    one core."""
    pair = idle_pair(r)
    return None if pair is None else pair[0] - pair[1]


def memory_growth(r):
    """Private memory growth from the kMemoryFlatAfterEvents-th event to the end."""
    m = r.get("memory", {})
    return m.get("rss_anon_growth_after_flat_from_kib") if m.get("flat_measured") else None


def slope_ms_per_mib(rows, key):
    """The memory probe's least-squares slope of `key` (a median in us) over
    the MiB the caller has written, in ms per MiB."""
    if not rows or len(rows) < 2:
        return None
    xs = [r["mib"] for r in rows]
    ys = [r[key] / 1000.0 for r in rows]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    var = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / var if var else None


def start_slope_ms_per_mib(rows):
    """What a batch start under Wine costs more per MiB the caller has written."""
    return slope_ms_per_mib(rows, "start_median_us")


def copy_slope_ms_per_mib(rows):
    """What writing memory once after a start costs under Wine, per MiB: each
    page the forked caller writes is copied."""
    return slope_ms_per_mib(rows, "write_after_median_us")


def private_mib_above_floor(r):
    """The host's private memory above the work floor's at the end, in MiB."""
    host, floor = line(r, "host"), line(r, "floor")
    if not host or not floor or host["rss_anon_kib"] < 0 or floor["rss_anon_kib"] < 0:
        return None
    return (host["rss_anon_kib"] - floor["rss_anon_kib"]) / 1024.0


def faults_mib_above_floor(r):
    """The pages the host faulted in (mapped or copied) above the work floor's,
    per kept event, in MiB."""
    host, floor = line(r, "host"), line(r, "floor")
    if not host or not floor or "minor_faults_per_frame" not in host or not host["kept_events"]:
        return None
    extra = host["minor_faults_per_frame"] - floor["minor_faults_per_frame"]
    return extra * host["frames"] / host["kept_events"] * 4.0 / 1024.0


def scaled(figure, slope):
    """`figure` (MiB) times a memory probe's slope: ms."""
    def scaled_figure(r):
        mib = figure(r)
        return None if mib is None or slope is None else mib * slope
    return scaled_figure
