// The wall clock every time reading goes through (the table's entry), and
// local time back to seconds over the backends' mktime.
#include "platform/clock.h"

#include <ctime>

#include "platform/os_calls.h"

namespace qx {

int64_t EpochSeconds() { return g_osCalls.epochSeconds.load()(); }

// The system decides whether daylight saving time is in force.
int64_t FromLocalTime(const LocalTime& local) {
  std::tm parts{};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;
  return MakeEpochSeconds(&parts);
}

}  // namespace qx
