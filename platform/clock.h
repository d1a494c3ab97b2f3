// Clocks: the monotonic one for intervals, the replaceable wall clock and
// local time. Backends: clock_win32.cpp, clock_posix.cpp; the replaceable
// reading and FromLocalTime in clock.cpp, above them.
#pragma once

#include <cstdint>
#include <ctime>

namespace qx {

// Milliseconds on a clock that only runs forward and never follows changes of
// the wall clock, for measuring short intervals. It wraps at 2^32: take
// differences as uint32_t.
uint32_t MonotonicMs();

struct LocalTime {
  int year;    // e.g. 2026
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-60
};

// Seconds since 1970 (UTC). Everything that reads the clock goes through here:
// through g_osCalls.epochSeconds (platform/os_calls.h), which tests replace.
int64_t EpochSeconds();
int64_t SystemEpochSeconds();  // the real clock (per platform)

LocalTime ToLocalTime(int64_t epochSeconds);
int64_t FromLocalTime(const LocalTime& local);  // inverse, for tools and tests
// FromLocalTime's platform part (per backend): the platform's mktime with a
// 64-bit result, of local-time fields whose tm_isdst is -1.
int64_t MakeEpochSeconds(std::tm* localParts);
inline LocalTime LocalNow() { return ToLocalTime(EpochSeconds()); }

}  // namespace qx
