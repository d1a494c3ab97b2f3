// The end-to-end bench's figures: order statistics of a sample, and a flat
// JSON object written in insertion order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace qxbench {

// Reduces a sample to order statistics and writes results as JSON text. Summarise fills a Stats,
// which a Json object can take as a nested object. Each Add turns its value into JSON text and
// passes it to Raw, which appends it to one growing string; Text puts the braces around it.
struct Stats {
  double median = 0, p90 = 0, p99 = 0, max = 0, mean = 0;
  size_t count = 0;
};

// The value at fraction q of the sorted sample (nearest rank); 0 when empty.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // With four values and q 0.5 the rank is 2, so the lower middle value is returned, not the mean
  // of the two.
  const size_t rank = static_cast<size_t>(std::ceil(q * values.size()));
  return values[std::min(rank > 0 ? rank - 1 : 0, values.size() - 1)];
}

inline double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

inline Stats Summarise(const std::vector<double>& values) {
  Stats s;
  s.count = values.size();
  // An empty sample keeps its zeros, and the division for the mean is never reached.
  if (values.empty()) return s;
  s.median = Quantile(values, 0.5);
  s.p90 = Quantile(values, 0.9);
  s.p99 = Quantile(values, 0.99);
  s.max = *std::max_element(values.begin(), values.end());
  double sum = 0;
  for (double v : values) sum += v;
  s.mean = sum / values.size();
  return s;
}

class Json {
 public:
  void Add(const std::string& key, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    // JSON has no notation for infinity or NaN, so these become null.
    Raw(key, std::isfinite(value) ? text : "null");
  }
  void Add(const std::string& key, long value) { Raw(key, std::to_string(value)); }
  void Add(const std::string& key, int value) { Raw(key, std::to_string(value)); }
  void Add(const std::string& key, bool value) { Raw(key, value ? "true" : "false"); }
  void Add(const std::string& key, const std::string& value) { Raw(key, Quote(value)); }
  // Without this overload a string literal would convert to bool and be written as true.
  void Add(const std::string& key, const char* value) { Raw(key, Quote(value)); }
  void Add(const std::string& key, const Stats& s) {
    Json o;
    o.Add("median", s.median);
    o.Add("p90", s.p90);
    o.Add("p99", s.p99);
    o.Add("max", s.max);
    o.Add("mean", s.mean);
    // A size_t matches none of the number overloads exactly, and the call would be ambiguous
    // without the cast.
    o.Add("count", static_cast<long>(s.count));
    Raw(key, o.Text());
  }
  void Add(const std::string& key, const Json& object) { Raw(key, object.Text()); }
  std::string Text() const { return "{" + body_ + "}"; }

 private:
  static std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      if (static_cast<unsigned char>(c) < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        out += esc;
        continue;
      }
      out += c;
    }
    return out + "\"";
  }
  // The value goes in as it stands, so it must already be valid JSON; only the key is quoted here.
  // Repeated keys are not detected.
  void Raw(const std::string& key, const std::string& value) {
    if (!body_.empty()) body_ += ", ";
    body_ += Quote(key) + ": " + value;
  }
  std::string body_;
};

}  // namespace qxbench
