// The batch start's own time under Win32 (run under Wine by script/bench):
// CProcess Run(1, 1) and Detach() of a batch file in the current directory
// that ends at once, and of one that does not exist. Prints one JSON object:
//   {"batch": {"starts": N, "median_us": ..., "p90_us": ...}, "no_batch": {...}}
//
// qx_batch_start.exe [STARTS] [PAUSE_MS] [both|batch|no-batch]
// (the last: which of the two to time; the other is left out of the object)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/batch_start_timing.h"

namespace {

std::string Field(const char* name, const std::string& bat, int starts, int pauseMs) {
  const qxbench::MedianP90 q = qxbench::Quantiles(
      qxbench::TimeBatchStarts(qxbench::BatchCommandLine(bat, '\\'), starts, pauseMs));
  char text[160];
  std::snprintf(text, sizeof text,
                "\"%s\": {\"starts\": %d, \"median_us\": %.1f, \"p90_us\": %.1f}", name, starts,
                q.median, q.p90);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 100;
  const int pauseMs = argc > 2 ? std::atoi(argv[2]) : 100;
  const std::string which = argc > 3 ? argv[3] : "both";
  if (starts <= 0 || pauseMs < 0 || (which != "both" && which != "batch" && which != "no-batch")) {
    std::fprintf(stderr, "usage: qx_batch_start.exe [STARTS] [PAUSE_MS] [both|batch|no-batch]\n");
    return 2;
  }
  std::ofstream("QXPANELLINK.BAT", std::ios::binary) << "@echo off\r\nexit 0\r\n";
  std::string fields;
  if (which != "no-batch") fields = Field("batch", "QXPANELLINK.BAT", starts, pauseMs);
  if (which != "batch")
    fields += (fields.empty() ? "" : ", ") + Field("no_batch", "MISSING.BAT", starts, pauseMs);
  std::printf("{%s}\n", fields.c_str());
  return 0;
}
