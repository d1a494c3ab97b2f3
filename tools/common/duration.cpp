// Durations with units (see duration.h).
#include "tools/common/duration.h"

#include <cmath>
#include <cstdlib>

namespace qxtools {

const char kDurationExamples[] = "500ms, 2s, 1min";

std::optional<int64_t> ParseDuration(const std::string& text, int64_t bareUnitMs,
                                     int64_t longestMs) {
  size_t unit = text.find_first_not_of("0123456789.");
  std::string number = text.substr(0, unit);
  std::string suffix = unit == std::string::npos ? "" : text.substr(unit);
  if (number.empty() || number == "." || number.find('.') != number.rfind('.')) return std::nullopt;
  double value = std::strtod(number.c_str(), nullptr);
  double factor = suffix == "ms" ? 1 : suffix == "s" ? 1000 : suffix == "min" ? 60000 : 0;
  if (suffix.empty()) {
    if (bareUnitMs <= 0) return value == 0 ? std::optional<int64_t>(0) : std::nullopt;
    factor = static_cast<double>(bareUnitMs);
  }
  if (factor == 0) return std::nullopt;
  double ms = value * factor;
  if (!(ms >= 0) || ms > static_cast<double>(longestMs)) return std::nullopt;
  return static_cast<int64_t>(std::llround(ms));
}

}  // namespace qxtools
