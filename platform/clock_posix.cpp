// Clocks on POSIX: CLOCK_MONOTONIC, time() and the C library's local time.
#include <time.h>

#include <cstdint>

#include "platform/clock.h"

namespace qx {

uint32_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

int64_t SystemEpochSeconds() { return static_cast<int64_t>(time(nullptr)); }

LocalTime ToLocalTime(int64_t epochSeconds) {
  time_t t = static_cast<time_t>(epochSeconds);
  tm parts{};
  localtime_r(&t, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

int64_t MakeEpochSeconds(std::tm* localParts) { return static_cast<int64_t>(mktime(localParts)); }

}  // namespace qx
