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


def idle_pct(r, key):
    """A process's run time in % of a core over the idle window ("host",
    "reference", "second_reference"); under Wine with its wineserver's."""
    i = r.get("idle")
    if not i or key not in i:
        return None
    return i[key]["run_pct_of_core"] + i.get(key + "_wineserver", {}).get("run_pct_of_core", 0)


def idle_difference(key, base):
    def figure(r):
        a, b = idle_pct(r, key), idle_pct(r, base)
        return None if a is None or b is None else a - b
    return figure


# The host's idle run time above the bare loop's, in percentage points of one
# core; and two bare loops doing the same against each other.
idle_above = idle_difference("host", "reference")
idle_between_floors = idle_difference("second_reference", "reference")


def memory_growth(r):
    """Private memory growth from the kMemoryFlatAfterEvents-th event to the end."""
    m = r.get("memory", {})
    return m.get("rss_anon_growth_after_flat_from_kib") if m.get("flat_measured") else None


def probe_at(rows, key, mib):
    """The memory probe's `key` (a median in us) at `mib` MiB written, in ms:
    straight between the two sizes around it, along the nearest two beyond
    them. The probe's cost does not grow in proportion to the size, so no
    single slope serves."""
    points = sorted((r["mib"], r[key] / 1000.0) for r in rows or [])
    if len(points) < 2:
        return None
    k = 1
    while k < len(points) - 1 and points[k][0] < mib:
        k += 1
    (x0, y0), (x1, y1) = points[k - 1], points[k]
    return y0 + (y1 - y0) * (mib - x0) / (x1 - x0) if x1 != x0 else None


def start_for_memory(rows, mib):
    """What a batch start under Wine costs more after the caller has written
    `mib` MiB than after none."""
    at, none = probe_at(rows, "start_median_us", mib), probe_at(rows, "start_median_us", 0)
    return None if at is None or none is None else at - none


def copies_for_memory(rows, mib):
    """What writing `mib` MiB once after a start costs under Wine (each page the
    forked caller writes is copied)."""
    at = probe_at(rows, "write_after_median_us", mib)
    return None if at is None else max(at, 0.0)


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


def through_probe(figure, probe, rows):
    """`figure` (MiB) through the memory probe's `probe` (rows, MiB -> ms)."""
    def probed(r):
        mib = figure(r)
        return None if mib is None else probe(rows, mib)
    return probed


def own_share_beyond_size(rows):
    """The own share less what the memory probe puts on the host's size for the
    start: the part the size does not explain."""
    size = through_probe(private_mib_above_floor, start_for_memory, rows)

    def figure(r):
        share, part = own_share(r), size(r)
        return None if share is None or part is None else share - part
    return figure
