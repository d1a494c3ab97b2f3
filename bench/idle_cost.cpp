// The idle cost of the host and a bare loop.
#include "bench/idle_cost.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace qxbench {

namespace {

// Run time (schedstat), CPU time (utime + stime) and wake-ups of a process
// between two samples.
Json IdleOf(const ProcSample& before, const ProcSample& after, double seconds) {
  Json o;
  // The rates below are written in either case, so a reader has to check this flag before using
  // them.
  o.Add("measured", before.ok && after.ok);
  // 0.05 s of run time in 10 s is 0.5 percent. Threads running in parallel can add up to more than
  // 100.
  o.Add("run_pct_of_core", 100.0 * (after.runSeconds - before.runSeconds) / seconds);
  o.Add("cpu_pct_of_core", 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds);
  o.Add("wakeups_per_s",
        static_cast<double>(after.voluntarySwitches - before.voluntarySwitches) / seconds);
  return o;
}

// Per thread (by id, the host's first thread first): where the idle time goes.
std::string PerThread(const ProcSample& before, const ProcSample& after, double seconds) {
  std::string text;
  // Goes by the later sample: a thread that ended in between is not listed, and one that started
  // in between finds no match and counts in full.
  for (const ThreadSample& t : after.perThread) {
    double run = t.runSeconds;
    long switches = t.voluntarySwitches;
    for (const ThreadSample& b : before.perThread) {
      if (b.tid == t.tid) {
        run -= b.runSeconds;
        switches -= b.voluntarySwitches;
      }
    }
    char part[96];
    // One entry per thread, percent of a core, then voluntary switches per second: 0.0012 s and 40
    // switches in 10 s give "0.012%/4".
    std::snprintf(part, sizeof part, "%s%.3f%%/%.0f", text.empty() ? "" : " ",
                  100.0 * run / seconds, switches / seconds);
    text += part;
  }
  return text;
}

// A process and its wineserver (-1: none), sampled together.
struct Pair {
  ProcSample process, server;
};
// For a server of -1 there is no /proc entry, so SampleProcess returns early without setting ok.
Pair SamplePair(pid_t pid, pid_t server) { return {SampleProcess(pid), SampleProcess(server)}; }

}  // namespace

Json MeasureIdle(const Line& host, const std::vector<const Line*>& floors, int seconds) {
  // The host has to stay first: before[0] and names[0] rely on it, and lines, before and after
  // share one index.
  std::vector<const Line*> lines = {&host};
  lines.insert(lines.end(), floors.begin(), floors.end());
  std::vector<Pair> before;
  for (const Line* line : lines) before.push_back(SamplePair(line->pid, line->wineserver));
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::vector<Pair> after;
  for (const Line* line : lines) after.push_back(SamplePair(line->pid, line->wineserver));
  // The rates divide by the measured time, not by `seconds`, since the sleep can overrun and the
  // second round of sampling takes time too.
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  Json idle;
  idle.Add("seconds", elapsed);
  idle.Add("host_threads", PerThread(before[0].process, after[0].process, elapsed));
  const char* const names[] = {"host", "reference", "second_reference"};
  // Stops at the end of names; a third floor would be sampled but not reported.
  for (size_t i = 0; i < lines.size() && i < 3; ++i) {
    idle.Add(names[i], IdleOf(before[i].process, after[i].process, elapsed));
    if (lines[i]->wineserver > 0)
      idle.Add(std::string(names[i]) + "_wineserver",
               IdleOf(before[i].server, after[i].server, elapsed));
  }
  // 0 when the received count equals the length of one kInitFrame. The casts make the subtraction
  // signed, so a smaller count shows as negative instead of wrapping.
  idle.Add("bytes_from_plugin_during_idle", static_cast<long>(host.panel->ReceivedCount()) -
                                                static_cast<long>(qxpanel::kInitFrame.size()));
  return idle;
}

}  // namespace qxbench
