// What one batch start costs under Win32 by how much memory the starting
// process has written: Wine creates a process by forking the caller, so the
// start copies the caller's page tables and every page the caller writes
// afterwards is copied once more. For each size: that many MiB allocated and
// written, then kStarts starts (CProcess Run + Detach, as the delivery makes
// them) of a batch file that ends at once, each followed by one write to
// every page and kPauseMs. One line per size:
//   "<MiB> <start median us> <writing the memory after it, median us>"
//
// qx_start_by_memory.exe MIB...   (in a scratch folder: writes QXPANELLINK.BAT)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/batch_start_timing.h"
#include "platform/platform.h"

namespace {

constexpr int kStarts = 60;
constexpr int kPauseMs = 30;
constexpr size_t kPage = 4096;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qx_start_by_memory.exe MIB...\n");
    return 2;
  }
  std::ofstream("QXPANELLINK.BAT", std::ios::binary) << "@echo off\r\nexit 0\r\n";
  const std::string command = qxbench::BatchCommandLine("QXPANELLINK.BAT", '\\');
  for (int a = 1; a < argc; ++a) {
    const int mib = std::atoi(argv[a]);
    std::vector<char> memory(static_cast<size_t>(mib < 0 ? 0 : mib) << 20, 1);
    volatile char* pages = memory.data();  // the writes must happen
    std::vector<double> starts, writes;
    for (int i = 0; i < kStarts; ++i) {
      starts.push_back(qxbench::TimeOneBatchStart(command));
      const auto from = std::chrono::steady_clock::now();
      for (size_t k = 0; k < memory.size(); k += kPage) pages[k] = static_cast<char>(pages[k] + 1);
      writes.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - from)
              .count());
      qx::SleepMs(kPauseMs);
    }
    std::printf("%d %.1f %.1f\n", mib, qxbench::Quantiles(starts).median,
                qxbench::Quantiles(writes).median);
  }
  return 0;
}
