// The idle cost: the host and a bare loop without traffic, side by side,
// from the scheduler's own accounting, each with its wineserver under Wine.
#pragma once

#include "bench/bench_json.h"
#include "bench/bench_line.h"

namespace qxbench {

// `seconds` without traffic; `floor` may be null.
Json MeasureIdle(const Line& host, const Line* floor, int seconds);

}  // namespace qxbench
