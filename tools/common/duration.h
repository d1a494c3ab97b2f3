// Durations as every tool takes them, on its command line and in scenarios:
// a number with a unit, "500ms", "2s", "1.5s", "2min".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qxtools {

// The longest duration taken unless a caller says otherwise: a day.
constexpr int64_t kLongestDurationMs = 24LL * 3600 * 1000;

// `text` as milliseconds: a number (digits, at most one point) with the unit
// ms, s or min. A bare number counts in `bareUnitMs` where an option took one
// before units came (qxpipe --timeout in ms, the host's --seconds in s); with
// 0 only a bare "0" is taken. Nullopt for anything else, a negative value or
// one above longestMs.
std::optional<int64_t> ParseDuration(const std::string& text, int64_t bareUnitMs = 0,
                                     int64_t longestMs = kLongestDurationMs);

// What a duration looks like, for messages: "500ms, 2s, 1min".
extern const char kDurationExamples[];

}  // namespace qxtools
