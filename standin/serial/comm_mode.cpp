// Parsing the host's serial line notation ("96,N,8,1"). Plain C and no C++
// library, so that both host programs (also the one built without a C++
// runtime) share it.
#include "standin/serial/comm_mode.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace qxhost {

namespace {

// The highest baud rate accepted: 4,000,000 (written "40000").
constexpr long kMaxBaudHundreds = 40000;
constexpr int kFieldCount = 4;

// One comma-separated field, blanks around it left out.
struct Field {
  const char* text = "";
  size_t size = 0;
  bool Is(const char* literal) const {
    return std::strlen(literal) == size && std::strncmp(text, literal, size) == 0;
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

Field Trimmed(const char* begin, const char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  Field field;
  field.text = begin;
  field.size = static_cast<size_t>(end - begin);
  return field;
}

// Splits `text` at each comma; false unless it has exactly kFieldCount fields.
bool SplitFields(const char* text, Field (&fields)[kFieldCount]) {
  int count = 0;
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p != ',' && *p != '\0') continue;
    if (count == kFieldCount) return false;
    fields[count++] = Trimmed(start, p);
    if (*p == '\0') break;
    start = p + 1;
  }
  return count == kFieldCount;
}

bool ParseBaud(const Field& field, long* baud) {
  if (field.size == 0 || field.size > 5) return false;
  long hundreds = 0;
  for (size_t i = 0; i < field.size; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(field.text[i]))) return false;
    hundreds = hundreds * 10 + (field.text[i] - '0');
  }
  if (hundreds <= 0 || hundreds > kMaxBaudHundreds) return false;
  *baud = hundreds * 100;
  return true;
}

bool ParseParity(const Field& field, Parity* parity) {
  if (field.size != 1) return false;
  switch (std::toupper(static_cast<unsigned char>(field.text[0]))) {
    case 'N':
      *parity = Parity::None;
      return true;
    case 'E':
      *parity = Parity::Even;
      return true;
    case 'O':
      *parity = Parity::Odd;
      return true;
    case 'M':
      *parity = Parity::Mark;
      return true;
    case 'S':
      *parity = Parity::Space;
      return true;
    default:
      return false;
  }
}

bool ParseStopBits(const Field& field, StopBits* stopBits) {
  if (field.Is("1"))
    *stopBits = StopBits::One;
  else if (field.Is("1.5"))
    *stopBits = StopBits::OneAndHalf;
  else if (field.Is("2"))
    *stopBits = StopBits::Two;
  else
    return false;
  return true;
}

}  // namespace

bool ParseCommMode(const char* text, CommMode* out) {
  if (!text || !out) return false;
  Field fields[kFieldCount];
  if (!SplitFields(text, fields)) return false;
  CommMode mode{};
  if (!ParseBaud(fields[0], &mode.baud)) return false;
  if (!ParseParity(fields[1], &mode.parity)) return false;
  if (fields[2].size != 1 || fields[2].text[0] < '5' || fields[2].text[0] > '8') return false;
  mode.dataBits = fields[2].text[0] - '0';
  if (!ParseStopBits(fields[3], &mode.stopBits)) return false;
  *out = mode;
  return true;
}

}  // namespace qxhost
