// Small text helpers for reading profile lines and dialog fields: lower case,
// the blanks around a value, and a profile file's text as it is read.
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

// The content of the profile file at `path` ("" when it cannot be read). A
// file saved as UTF-16 (behind its byte-order mark) comes as the profile
// service reads it: its text in UTF-8, without the mark; any other file as it
// is, bytes and mark. In profile_text.cpp.
std::string ProfileFileText(const std::string& path);

}  // namespace qxhost
