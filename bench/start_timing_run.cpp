// The batch start's own time in the end-to-end run's rounds.
#include "bench/start_timing_run.h"

#include <sys/stat.h>

#include <cstdio>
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

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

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
  const std::string command =
      "cd " + Quoted(folder_) + " && WINEPREFIX=" + Quoted(qxe2e::WinePrefix()) +
      " WINEDEBUG=-all wine " + Quoted(bin_ + "/qx_batch_start.exe") + " " + std::to_string(count) +
      " " + std::to_string(kPauseMs) + (batch_ ? " batch" : " no-batch") + " 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  std::string text;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, out)) text += chunk;
  if (pclose(out) != 0) return -1;
  const double us = MedianUsOf(text, batch_ ? "batch" : "no_batch");
  return us < 0 ? -1 : us / 1000.0;
}

}  // namespace qxbench
