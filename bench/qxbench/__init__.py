"""The benchmarks' driver and report: script/bench calls main.run."""
