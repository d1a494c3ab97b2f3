// Micro-benchmark of the batch start's own time natively: CProcess Run(1, 1)
// and Detach() of a batch file that ends at once, and of one that does not
// exist (the start fails), each start timed on its own. Reports median and
// p90 of the single starts as counters (microseconds).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_start_timing.h"

namespace {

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
    const double us = qxbench::TimeOneBatchStart(command);
    state.SetIterationTime(us / 1e6);
    times.push_back(us);
  }
  const qxbench::MedianP90 q = qxbench::Quantiles(times);
  state.counters["median_us"] = q.median;
  state.counters["p90_us"] = q.p90;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunDetach)->ArgName("batch")->Arg(1)->Arg(0)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
