"""The report's own logic: a target is met only when every repeat meets it,
the spread over repeats, the runs that overlapped, the memory probe read
between its sizes."""
import unittest

from qxbench import figures, runs, targets
from qxbench.common import NOT_MEASURED


def msg_run(repeat, own_share, frames=1000):
    """A message-file run as qx_e2e_bench writes it, with what the own-share
    target reads."""
    line = {"frames": frames, "kept_events": frames * 17 // 20, "rss_anon_kib": -1,
            "latency_kept_ms": {"median": 31.0, "count": 1}}
    return {"flavour": "native", "label": "msg", "repeat": repeat, "ok": True,
            "lines": {"host": line, "floor": line},
            "versus": {"floor": {"difference_kept_ms": {"median": own_share}}}}


class VerdictTest(unittest.TestCase):
    def test_every_repeat_must_meet(self):
        cases = [
            ([0.05, 0.08, 0.09], True, "met (3 of 3 repeats)"),
            ([0.05, 0.12, 0.09], True, "MISSED (2 of 3 repeats)"),
            ([0.2, 0.3, 0.4, 0.5], True, "MISSED (0 of 4 repeats)"),
            ([0.05, 0.08], True, NOT_MEASURED),  # too few repeats
            ([0.05, 0.08, 0.09], False, NOT_MEASURED),  # runs too short
            ([], True, NOT_MEASURED),
        ]
        for values, enough, wanted in cases:
            with self.subTest(values=values, enough=enough):
                self.assertEqual(targets.verdict(values, lambda v: v <= 0.1, enough), wanted)

    def test_own_share_row_reads_every_repeat(self):
        report = {"e2e": [msg_run(1, 0.07), msg_run(2, 0.15), msg_run(3, 0.06)]}
        rows = targets.own_share_rows(figures.groups(report["e2e"]), report)
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0][2], "0.07 (0.06-0.15) ms")
        self.assertEqual(rows[0][3], "MISSED (2 of 3 repeats)")

    def test_a_failed_repeat_is_named(self):
        failed = {"flavour": "native", "label": "msg", "repeat": 2, "failed": True, "ok": False}
        by = figures.groups([msg_run(1, 0.07), failed, msg_run(3, 0.06)])
        rows = targets.delivery_rows(by)
        self.assertEqual([r[2:] for r in rows], [("NO in repeat 2", "MISSED")])


class SpreadTest(unittest.TestCase):
    def test_median_and_range(self):
        cases = [
            ([3.0, 1.0, 2.0], {"median": 2.0, "min": 1.0, "max": 3.0}),
            ([4.0, None, 1.0], {"median": 2.5, "min": 1.0, "max": 4.0}),
            ([None], None),
        ]
        for values, wanted in cases:
            with self.subTest(values=values):
                s = figures.spread(values)
                self.assertEqual(s and {k: s[k] for k in ("median", "min", "max")}, wanted)

    def test_format(self):
        self.assertEqual(targets.fmt_spread({"median": 1.0, "min": 1.0, "max": 1.0}, " ms"),
                         "1.00 ms")
        self.assertEqual(targets.fmt_spread(None), NOT_MEASURED)


class SharedTest(unittest.TestCase):
    def test_overlapping_windows(self):
        results = [
            {"flavour": "native", "label": "msg", "repeat": 1, "started": 0, "ended": 10},
            {"flavour": "win32", "label": "msg", "repeat": 1, "started": 5, "ended": 20},
            {"flavour": "win32", "label": "ini", "repeat": 1, "started": 20, "ended": 30},
        ]
        runs.mark_shared(results)
        self.assertEqual([r["shared_with"] for r in results],
                         [["win32 msg #1"], ["native msg #1"], []])


class MemoryProbeTest(unittest.TestCase):
    ROWS = [{"mib": 0, "start_median_us": 10000.0}, {"mib": 4, "start_median_us": 14000.0},
            {"mib": 16, "start_median_us": 17000.0}]

    def test_between_and_beyond_the_sizes(self):
        cases = [(0, 0.0), (2, 2.0), (4, 4.0), (10, 5.5), (20, 8.0)]
        for mib, wanted in cases:
            with self.subTest(mib=mib):
                self.assertAlmostEqual(figures.start_for_memory(self.ROWS, mib), wanted)
        self.assertIsNone(figures.start_for_memory(self.ROWS[:1], 2))


if __name__ == "__main__":
    unittest.main()
