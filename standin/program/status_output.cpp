// One line per status text on standard output.
#include "standin/program/status_output.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "host/StatusSink.h"
#include "platform/platform.h"

namespace qxhost {

namespace {

std::atomic<bool> g_timestamps{false};

qx::Lock& OutputLock() {
  static qx::Lock lock;
  return lock;
}

void PrintTimestamp() {
  using namespace std::chrono;
  auto now = system_clock::now().time_since_epoch();
  long long ms = duration_cast<milliseconds>(now).count();
  qx::LocalTime local = qx::ToLocalTime(ms / 1000);
  std::printf("%02d:%02d:%02d.%03d ", local.hour, local.minute, local.second,
              static_cast<int>(ms % 1000));
}

}  // namespace

void SetStatusTimestamps(bool on) { g_timestamps = on; }

int PrintStatusLine(const char* text) {
  qx::LockGuard guard(OutputLock());
  if (g_timestamps) PrintTimestamp();
  std::fputs(text ? text : "", stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 1;
}

void FlushOutputForEnd() {
  OutputLock().Acquire();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace qxhost

// --- StatusSink ------------------------------------------------------------

StatusSink::StatusSink() : impl_(nullptr) {}

int StatusSink::Show(const char* text) { return qxhost::PrintStatusLine(text); }
