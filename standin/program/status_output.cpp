// One line per status text on standard output (no C++ library: also in the
// Microsoft-ABI host).
#include "standin/program/status_output.h"

#include <atomic>
#include <cstdio>

#include "host/StatusSink.h"
#include "platform/platform.h"

namespace qxhost {

namespace {

std::atomic<StatusPrefix> g_prefix{nullptr};

qx::Lock& OutputLock() {
  static qx::Lock lock;
  return lock;
}

}  // namespace

void SetStatusPrefix(StatusPrefix prefix) { g_prefix = prefix; }

int PrintStatusLine(const char* text) {
  qx::LockGuard guard(OutputLock());
  if (StatusPrefix prefix = g_prefix) prefix();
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
