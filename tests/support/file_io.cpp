// Whole files and folder listings.
#include "tests/support/file_io.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qxtest {

// Moves whole files through binary streams, so line ends pass unchanged, and lists a folder's bare
// entry names.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error_code overload, a folder that can't be opened yields no entries instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qxtest
