// Durations as every tool takes them: the same units everywhere, a bare number
// only where an option counted in one unit before, and nothing out of range.
#include <gtest/gtest.h>

#include <optional>

#include "tools/common/duration.h"

namespace {

using qxtools::ParseDuration;

constexpr int64_t kNoBareUnit = 0;
constexpr int64_t kBareMs = 1;          // qxpipe --timeout 5000
constexpr int64_t kBareSeconds = 1000;  // the host's --seconds 30

struct DurationCase {
  const char* text;
  int64_t bareUnitMs;
  std::optional<int64_t> ms;  // nullopt: not taken
};

TEST(ToolsDuration, UnitsAreTakenAlikeAndABareNumberOnlyWhereAnOptionCountedInOne) {
  const DurationCase kCases[] = {
      {"250ms", kNoBareUnit, 250},
      {"1.5s", kNoBareUnit, 1500},
      {"2min", kNoBareUnit, 120000},
      {"0s", kNoBareUnit, 0},
      {"0", kNoBareUnit, 0},  // nothing needs no unit
      {"5", kNoBareUnit, std::nullopt},
      {"s", kNoBareUnit, std::nullopt},
      {"", kNoBareUnit, std::nullopt},
      {".s", kNoBareUnit, std::nullopt},
      {"1.2.3s", kNoBareUnit, std::nullopt},
      {"3h", kNoBareUnit, std::nullopt},
      {"2 s", kNoBareUnit, std::nullopt},
      {"-1s", kNoBareUnit, std::nullopt},
      {"1440min", kNoBareUnit, 86400000},  // a day, the longest
      {"1441min", kNoBareUnit, std::nullopt},
      // the older bare forms keep their meaning, and units work beside them
      {"5000", kBareMs, 5000},
      {"2s", kBareMs, 2000},
      {"30", kBareSeconds, 30000},
      {"1.5", kBareSeconds, 1500},
      {"500ms", kBareSeconds, 500},
      {"-1", kBareSeconds, std::nullopt},
  };
  for (const DurationCase& c : kCases)
    EXPECT_EQ(ParseDuration(c.text, c.bareUnitMs), c.ms) << "\"" << c.text << "\"";
}

TEST(ToolsDuration, ACallerCanTakeLongerThanADay) {
  EXPECT_EQ(ParseDuration("2000min", kNoBareUnit, 1000LL * 1000000000), 120000000);
  EXPECT_FALSE(ParseDuration("2000min"));
}

}  // namespace
