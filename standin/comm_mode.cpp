// Parsing the host's serial line notation ("96,N,8,1").
#include "standin/comm_mode.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace qxhost {

namespace {

// The highest baud rate accepted: 4,000,000 (written "40000").
constexpr long kMaxBaudHundreds = 40000;

// Strips blanks and tabs only; a carriage return stays in the field and makes its parser refuse
// it. Once begin is found, the search for the end can't fail.
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The last field is pushed after the loop, so there is at least one, and empty fields are kept:
// "96,,8,1" gives four with an empty second, which the parity check then refuses.
std::vector<std::string> SplitFields(const char* text) {
  std::vector<std::string> fields;
  std::string field;
  for (const char* p = text; *p; ++p) {
    if (*p == ',') {
      fields.push_back(Trim(field));
      field.clear();
    } else {
      field += *p;
    }
  }
  fields.push_back(Trim(field));
  return fields;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool ParseBaud(const std::string& field, long* baud) {
  // The limit of five digits keeps std::stol within range, so it can't throw here; signs and empty
  // text fail AllDigits.
  if (!AllDigits(field) || field.size() > 5) return false;
  // The field counts hundreds of baud: "96" gives 9600 and "1152" gives 115200.
  long hundreds = std::stol(field);
  if (hundreds <= 0 || hundreds > kMaxBaudHundreds) return false;
  *baud = hundreds * 100;
  return true;
}

bool ParseParity(const std::string& field, Parity* parity) {
  if (field.size() != 1) return false;
  // Upper-casing lets "n" and "N" mean the same.
  switch (std::toupper(static_cast<unsigned char>(field[0]))) {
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

// Compares the text exactly, so "1.0" or "01" is refused.
bool ParseStopBits(const std::string& field, StopBits* stopBits) {
  if (field == "1")
    *stopBits = StopBits::One;
  else if (field == "1.5")
    *stopBits = StopBits::OneAndHalf;
  else if (field == "2")
    *stopBits = StopBits::Two;
  else
    return false;
  return true;
}

}  // namespace

// Fills a local CommMode and copies it out only after all four fields pass, so a refused text
// leaves *out untouched.
bool ParseCommMode(const char* text, CommMode* out) {
  if (!text || !out) return false;
  std::vector<std::string> fields = SplitFields(text);
  if (fields.size() != 4) return false;
  CommMode mode{};
  if (!ParseBaud(fields[0], &mode.baud)) return false;
  if (!ParseParity(fields[1], &mode.parity)) return false;
  // Exactly one digit from 5 to 8, which makes the subtraction of '0' below enough to convert it.
  if (fields[2].size() != 1 || fields[2][0] < '5' || fields[2][0] > '8') return false;
  mode.dataBits = fields[2][0] - '0';
  if (!ParseStopBits(fields[3], &mode.stopBits)) return false;
  *out = mode;
  return true;
}

}  // namespace qxhost
