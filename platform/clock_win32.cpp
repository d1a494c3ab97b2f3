// Clocks on Win32: the performance counter, the system time and the C
// runtime's 64-bit local time.
#include <windows.h>

#include <cstdint>
#include <ctime>

#include "platform/clock.h"
#include "platform/lock.h"

namespace qx {

// The performance counter, not GetTickCount: the tick advances in steps of
// some 16 ms, too coarse for the receiver's pauses of a few milliseconds.
// Whole seconds and the rest apart, so counter x 1000 cannot overflow at a
// high counter frequency; the millisecond count wraps at 2^32 as the
// interface says.
uint32_t MonotonicMs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
  const uint64_t count = static_cast<uint64_t>(counter.QuadPart);
  return static_cast<uint32_t>(count / perSecond * 1000u + count % perSecond * 1000u / perSecond);
}

// From the system clock directly: the C runtime's time() asks for the time
// zone as well (two file status calls each under Wine), and the receiver
// reads the clock on every pass of its loop.
int64_t SystemEpochSeconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  constexpr uint64_t kTicksPerSecond = 10000000;         // 100 ns ticks
  constexpr uint64_t kTicksTo1970 = 116444736000000000;  // from 1601
  return static_cast<int64_t>((ticks - kTicksTo1970) / kTicksPerSecond);
}

// The C runtime asks the OS for the time zone on every conversion (under Wine
// that is two file status calls), and the receiver converts on every pass of
// its loop, about 90 times a second: the last second's result is kept.
static Lock g_lastLocalLock;
static int64_t g_lastLocalSeconds = INT64_MIN;
static LocalTime g_lastLocal;

LocalTime ToLocalTime(int64_t epochSeconds) {
  {
    LockGuard guard(g_lastLocalLock);
    if (epochSeconds == g_lastLocalSeconds) return g_lastLocal;
  }
  __time64_t t = static_cast<__time64_t>(epochSeconds);
  tm parts{};
  _localtime64_s(&parts, &t);
  const LocalTime local{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  LockGuard guard(g_lastLocalLock);
  g_lastLocalSeconds = epochSeconds;
  g_lastLocal = local;
  return local;
}

int64_t MakeEpochSeconds(std::tm* localParts) {
  return static_cast<int64_t>(_mktime64(localParts));
}

}  // namespace qx
