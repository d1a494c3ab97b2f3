// StatusSink and the status lines of the Microsoft-ABI host: every shown text
// one line on standard output, flushed at once; concurrent lines never mix.
#include "msabihost/status_sink.h"

#include <cstdio>

#include "host/StatusSink.h"
#include "platform/platform.h"

namespace msabihost {

namespace {

qx::Lock& OutputLock() {
  static qx::Lock lock;
  return lock;
}

}  // namespace

int PrintStatusLine(const char* text) {
  qx::LockGuard guard(OutputLock());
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

}  // namespace msabihost

StatusSink::StatusSink() : impl_(nullptr) {}

int StatusSink::Show(const char* text) { return msabihost::PrintStatusLine(text); }
