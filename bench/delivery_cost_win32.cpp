// The plug-in's own work per event under Win32 (run under Wine by
// script/bench), part by part in this one process, so that the end-to-end
// runs' own share can be split:
//   delivery:      HandleEventTelegram with the real files and a display that
//                  only counts, process creation replaced; LOG grows by two
//                  files an event, as in an end-to-end run of EVENTS events
//   delivery_empty_log: the same with LOG emptied before every event
//   log_entry:     one traffic-log entry of the frame's bytes
// Works in the current directory. Prints one JSON object, times in
// microseconds:
//   {"events": N, "delivery": {"median_us": ..., "p90_us": ...}, ...}
//
// qx_delivery_cost.exe [EVENTS]
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_start_timing.h"
#include "bench/plugin_fixture.h"
#include "events/delivery.h"
#include "events/stamp_search.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "platform/os_calls.h"
#include "platform/private_profile.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "process/CProcess.h"

namespace {

// Every call a new second: each file name is free at the first try, as in
// an end-to-end run where the remembered stamp leads the clock.
std::atomic<int64_t> g_tick{1800000000};
int64_t TickingClock() { return g_tick++; }

double MicrosSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - from).count();
}

void EmptyLog() {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("LOG\\*", &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      DeleteFileA((std::string("LOG\\") + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::vector<double> TimeDeliveries(const qxbench::Buffer& frame, int events, bool emptyLog,
                                   qxbench::CountingSink& sink) {
  std::vector<double> times;
  EmptyLog();
  ResetStampSearch();
  for (int i = 0; i < events; ++i) {
    if (emptyLog) EmptyLog();
    const auto from = std::chrono::steady_clock::now();
    HandleEventTelegram(frame.bytes, &sink);
    times.push_back(MicrosSince(from));
  }
  return times;
}

std::string Field(const char* name, const std::vector<double>& times) {
  const qxbench::MedianP90 q = qxbench::Quantiles(times);
  char text[160];
  std::snprintf(text, sizeof text, "\"%s\": {\"median_us\": %.1f, \"p90_us\": %.1f}", name,
                q.median, q.p90);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 300;
  if (events <= 0) {
    std::fprintf(stderr, "usage: qx_delivery_cost.exe [EVENTS]\n");
    return 2;
  }
  CreateDirectoryA("LOG", nullptr);
  CreateDirectoryA("log", nullptr);
  std::ofstream("QXPANELLINK.INI", std::ios::binary) << qxbench::Profile(0);
  char here[MAX_PATH];
  GetCurrentDirectoryA(sizeof here, here);
  qx::SetProfileSystemDirectory(here);
  qxbench::DefaultConfig();

  const qxpanel::Bytes telegram = qxbench::Type1Frame();
  const qxbench::Buffer frame(telegram);
  qxbench::CountingSink sink;
  qx::g_osCalls.startProcess = qxbench::NoBatch;
  qx::g_osCalls.epochSeconds = TickingClock;
  const std::vector<double> growing = TimeDeliveries(frame, events, false, sink);
  const std::vector<double> empty = TimeDeliveries(frame, events, true, sink);
  qx::RestoreOsCalls();
  EmptyLog();
  if (sink.shown != 2L * events) {
    std::fprintf(stderr, "qx_delivery_cost: %ld of %d events shown\n", sink.shown, 2 * events);
    return 1;
  }

  RebuildLogPath(qx::LocalNow());
  // The receiver's dump of a frame: "%02X " per byte, then a line feed.
  const std::string dump = qxpanel::ToHex(telegram) + " \n";
  std::vector<double> entries;
  for (int i = 0; i < events; ++i) {
    const auto from = std::chrono::steady_clock::now();
    WriteLogEntry(dump.data(), dump.size());
    entries.push_back(MicrosSince(from));
  }

  std::printf("{\"events\": %d, %s, %s, %s}\n", events, Field("delivery", growing).c_str(),
              Field("delivery_empty_log", empty).c_str(), Field("log_entry", entries).c_str());
  return 0;
}
