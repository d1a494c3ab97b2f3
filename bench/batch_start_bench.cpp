// Micro-benchmark of the batch start's own time natively: CProcess Run(1, 1)
// and Detach() of a batch file that ends at once, and of one that does not
// exist (the start fails), each start timed on its own. Reports median and
// p90 of the single starts as counters (microseconds).
//
// Each start follows a pause of the receiver's 20 ms before a delivery, as
// in the host: a start after a pause costs some 0.2 ms more than one right
// after the last (caches and the CPU's idle states), and it is the paused
// figure that the end-to-end runs' latency holds.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_start_timing.h"
#include "platform/platform.h"

namespace {

constexpr int kPauseBeforeStartMs = 20;  // the receiver's pause before a delivery

// The batch file in a scratch directory of its own, the current directory
// while it lives (the delivery names the file relative to it), removed
// afterwards.
class BatchFile {
 public:
  BatchFile() {
    char pattern[] = "/tmp/qxbench-start-XXXXXX";
    dir_ = mkdtemp(pattern);
    previous_ = getcwd(nullptr, 0);
    if (chdir(dir_.c_str()) != 0) std::abort();
    std::ofstream("QXPANELLINK.BAT") << "#!/bin/sh\nexit 0\n";
    chmod("QXPANELLINK.BAT", 0755);
  }
  ~BatchFile() {
    unlink("QXPANELLINK.BAT");
    if (chdir(previous_) != 0) std::abort();
    std::free(previous_);
    rmdir(dir_.c_str());
  }

 private:
  std::string dir_;
  char* previous_;
};

void BM_RunDetach(benchmark::State& state) {
  const BatchFile batch;
  const std::string command =
      qxbench::BatchCommandLine(state.range(0) ? "QXPANELLINK.BAT" : "MISSING.BAT", '/');
  std::vector<double> times;
  for (auto _ : state) {
    qx::SleepMs(kPauseBeforeStartMs);
    const double us = qxbench::TimeOneBatchStart(command);
    state.SetIterationTime(us / 1e6);
    times.push_back(us);
  }
  const qxbench::MedianP90 q = qxbench::Quantiles(times);
  state.counters["median_us"] = q.median;
  state.counters["p90_us"] = q.p90;
  state.SetItemsProcessed(state.iterations());
}
// A fixed count: with the pauses, a count chosen by time would take minutes.
BENCHMARK(BM_RunDetach)->ArgName("batch")->Arg(1)->Arg(0)->UseManualTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
