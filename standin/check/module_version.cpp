// Reading the string table of a version resource: each value is a record
// of its length, its value's length in characters, its type, its key in
// UTF-16 and, aligned to four bytes, the value in UTF-16.
#include "standin/check/module_version.h"

#include <fstream>
#include <sstream>

namespace qxhost {

namespace {

constexpr size_t kLargestModule = 256u << 20;

std::string Utf16Key(const char* key) {
  std::string out;
  for (const char* p = key; *p; ++p) out += std::string{*p, '\0'};
  return out + std::string(2, '\0');
}

unsigned U16(const std::string& data, size_t at) {
  return static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8;
}

// The value of `key` in the module's string table; "" when there is none.
std::string StringValue(const std::string& data, const char* key) {
  const std::string needle = Utf16Key(key);
  for (size_t at = data.find(needle); at != std::string::npos; at = data.find(needle, at + 2)) {
    if (at < 6 || (at - 6) % 4 != 0) continue;  // no record starts there
    const size_t record = at - 6;
    const unsigned recordBytes = U16(data, record), valueChars = U16(data, record + 2);
    if (U16(data, record + 4) != 1 || record + recordBytes > data.size()) continue;  // not text
    size_t value = (at + needle.size() + 3) / 4 * 4;
    std::string out;
    for (unsigned i = 0; i < valueChars && value + 1 < record + recordBytes; ++i, value += 2) {
      unsigned c = U16(data, value);
      if (c == 0) break;
      out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
  }
  return "";
}

}  // namespace

ModuleVersion ReadModuleVersion(const std::string& path) {
  ModuleVersion version;
  std::ifstream in(path, std::ios::binary);
  if (!in) return version;
  std::ostringstream all;
  all << in.rdbuf();
  const std::string data = all.str();
  if (data.size() > kLargestModule || data.compare(0, 2, "MZ") != 0) return version;
  version.fileVersion = StringValue(data, "FileVersion");
  version.productVersion = StringValue(data, "ProductVersion");
  version.description = StringValue(data, "FileDescription");
  return version;
}

}  // namespace qxhost
