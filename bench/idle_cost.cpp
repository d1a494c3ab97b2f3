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
  o.Add("measured", before.ok && after.ok);
  o.Add("run_pct_of_core", 100.0 * (after.runSeconds - before.runSeconds) / seconds);
  o.Add("cpu_pct_of_core", 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds);
  o.Add("wakeups_per_s",
        static_cast<double>(after.voluntarySwitches - before.voluntarySwitches) / seconds);
  return o;
}

// Per thread (by id, the host's first thread first): where the idle time goes.
std::string PerThread(const ProcSample& before, const ProcSample& after, double seconds) {
  std::string text;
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
Pair SamplePair(pid_t pid, pid_t server) { return {SampleProcess(pid), SampleProcess(server)}; }

}  // namespace

Json MeasureIdle(const Line& host, const Line* floor, int seconds) {
  const pid_t floorPid = floor ? floor->pid : -1, floorServer = floor ? floor->wineserver : -1;
  const Pair host0 = SamplePair(host.pid, host.wineserver);
  const Pair floor0 = SamplePair(floorPid, floorServer);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Pair host1 = SamplePair(host.pid, host.wineserver);
  const Pair floor1 = SamplePair(floorPid, floorServer);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  Json idle;
  idle.Add("seconds", elapsed);
  idle.Add("host", IdleOf(host0.process, host1.process, elapsed));
  idle.Add("host_threads", PerThread(host0.process, host1.process, elapsed));
  if (host.wineserver > 0) idle.Add("host_wineserver", IdleOf(host0.server, host1.server, elapsed));
  if (floor) {
    idle.Add("reference", IdleOf(floor0.process, floor1.process, elapsed));
    if (floorServer > 0)
      idle.Add("reference_wineserver", IdleOf(floor0.server, floor1.server, elapsed));
  }
  idle.Add("bytes_from_plugin_during_idle",
           static_cast<long>(host.panel->ReceivedCount()) -
               static_cast<long>(qxpanel::kInitFrame.size()));
  return idle;
}

}  // namespace qxbench
