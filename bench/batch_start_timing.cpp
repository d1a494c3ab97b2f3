// The batch start as the delivery makes it, timed.
#include "bench/batch_start_timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/platform.h"
#include "process/CProcess.h"

namespace qxbench {

// Measures how long a batch start holds its caller and reduces many such times to a median and
// p90. One start is timed on the steady clock; the series function repeats it with untimed pauses
// between. The command line is built separately, so the caller chooses the batch file and path
// separator.
double TimeOneBatchStart(const std::string& commandLine) {
  char copy[512];
  std::snprintf(copy, sizeof copy, "%s", commandLine.c_str());
  const auto from = std::chrono::steady_clock::now();
  {
    // The inner block ends before the clock is read again, so the destructor's time counts too.
    CProcess process(copy);
    process.Run(1, 1);
    process.Detach();
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - from).count();
}

std::vector<double> TimeBatchStarts(const std::string& commandLine, int count, int pauseMs) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    times.push_back(TimeOneBatchStart(commandLine));
    qx::SleepMs(pauseMs);
  }
  return times;
}

MedianP90 Quantiles(std::vector<double> values) {
  MedianP90 q;
  if (values.empty()) return q;
  std::sort(values.begin(), values.end());
  const auto at = [&](double f) {
    // Nearest rank, made zero-based: of 5 values, 0.5 gives rank 3 and index 2, and 0.9 gives rank
    // 5 and index 4.
    const size_t i = static_cast<size_t>(std::ceil(f * values.size()));
    return values[std::min(i > 0 ? i - 1 : 0, values.size() - 1)];
  };
  q.median = at(0.5);
  q.p90 = at(0.9);
  return q;
}

std::string BatchCommandLine(const std::string& bat, char separator) {
  std::string path = ".";
  path += separator;
  path += "LOG";
  path += separator;
  return bat + " 8000 " + path + "6B49D200.MSG 6B49D200";
}

}  // namespace qxbench
