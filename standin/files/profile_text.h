// Small text helpers for reading profile lines and dialog fields: lower case
// and the blanks around a value.
#pragma once

#include <cctype>
#include <string>

namespace qxhost {

inline std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// `text` without the blanks, tabs and carriage returns around it.
inline std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t\r");
  return text.substr(a, b - a + 1);
}

}  // namespace qxhost
