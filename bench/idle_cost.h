// The idle cost: the host and bare loops without traffic, side by side,
// from the scheduler's own accounting, each with its wineserver under Wine.
#pragma once

#include <vector>

#include "bench/bench_json.h"
#include "bench/bench_line.h"

namespace qxbench {

// `seconds` without traffic: the host, and each of `floors` (the first as
// "reference", a second as "second_reference": two bare loops side by side
// show what the figure varies by between two processes doing the same).
Json MeasureIdle(const Line& host, const std::vector<const Line*>& floors, int seconds);

}  // namespace qxbench
