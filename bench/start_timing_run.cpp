// The batch start's own time in the end-to-end run's rounds.
#include "bench/start_timing_run.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "bench/batch_start_timing.h"

namespace qxbench {

namespace {

// The `"<key>": {... "median_us": X` figure of qx_batch_start.exe's object.
double MedianUsOf(const std::string& text, const std::string& key) {
  const size_t at = text.find("\"" + key + "\"");
  if (at == std::string::npos) return -1;
  const size_t median = text.find("\"median_us\":", at);
  if (median == std::string::npos) return -1;
  return std::atof(text.c_str() + median + 12);
}

}  // namespace

StartTimer::StartTimer(const qxe2e::WorkDir& dir, bool win32, bool batch, const std::string& bin)
    : folder_(dir.File("start-timing")), win32_(win32), batch_(batch), bin_(bin) {
  dir.MakeDir("start-timing");
  if (!win32_) {
    dir.Write("start-timing/QXPANELLINK.BAT", "#!/bin/sh\nexit 0\n");
    chmod((folder_ + "/QXPANELLINK.BAT").c_str(), 0755);
  }
}

double StartTimer::Block(int count) const {
  if (!win32_) {
    // The host names its batch file relative to its folder; a missing one
    // is looked for along PATH as well.
    const std::string bat = batch_ ? folder_ + "/QXPANELLINK.BAT" : "QX-MISSING.BAT";
    const MedianP90 q = Quantiles(TimeBatchStarts(BatchCommandLine(bat, '/'), count, kPauseMs));
    return q.median / 1000.0;
  }
  // In the host's own Wine prefix, so its starts meet the host's wineserver.
  std::string text;
  const int code = qxe2e::RunProgram(
      bin_ + "/qx_batch_start.exe",
      {std::to_string(count), std::to_string(kPauseMs), batch_ ? "batch" : "no-batch"}, folder_,
      &text, 120000);
  if (code != 0) return -1;
  const double us = MedianUsOf(text, batch_ ? "batch" : "no_batch");
  return us < 0 ? -1 : us / 1000.0;
}

}  // namespace qxbench
