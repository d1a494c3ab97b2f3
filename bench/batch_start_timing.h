// The batch start's own time, as the delivery makes it: one CProcess
// Run(1, 1) and Detach() of the installation's batch file. Shared by the
// native micro-benchmark and the Win32 program run under Wine.
#pragma once

#include <string>
#include <vector>

namespace qxbench {

// One start of `commandLine`: the time the caller is held, in microseconds.
double TimeOneBatchStart(const std::string& commandLine);

// `count` starts, `pauseMs` apart (not timed: the started processes end
// meanwhile, as they do between events), each start's time in microseconds.
std::vector<double> TimeBatchStarts(const std::string& commandLine, int count, int pauseMs);

struct MedianP90 {
  double median = 0;
  double p90 = 0;
};
MedianP90 Quantiles(std::vector<double> values);

// "<bat> 8000 <path> 6B49D200": the command line the delivery forms for an
// event, with `separator` between the path's parts.
std::string BatchCommandLine(const std::string& bat, char separator);

}  // namespace qxbench
