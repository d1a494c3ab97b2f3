// The end-to-end bench's figures, as JSON: of one line, of the host against
// a floor frame by frame, of a burst's first and last events, and of the
// host's memory.
#pragma once

#include "bench/bench_json.h"
#include "bench/bench_line.h"

namespace qxbench {

// A burst's first and last this many events are compared.
constexpr size_t kBurstSlice = 500;

// The line's latencies (all frames, kept events, the others), rate, and
// run time per frame of its process and its wineserver over the traffic.
Json LineFigures(const Line& line);

// The host against a floor that was sent the same frames: per frame index
// the host's latency minus the floor's, over every frame both acknowledged,
// the kept events' and the others'; the ratios of the medians and rates.
Json Versus(const Line& host, const Line& floor);

// The median latency of the first and of the last kBurstSlice frames.
Json BurstSlices(const Line& line);

// Resident and private memory: after the start, after the warm-up, from
// the kMemoryFlatAfterEvents-th event on, at the end.
Json MemoryFigures(const ProcSample& atStart, const Line& host, const ProcSample& atEnd);

}  // namespace qxbench
