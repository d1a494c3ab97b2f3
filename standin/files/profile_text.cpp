// A profile file's text as the profile service reads it.
#include "standin/files/profile_text.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ini_engine.h"

namespace qxhost {

std::string ProfileFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string content = all.str();
  size_t size = 0;
  char* text = qx::ini::Utf8TextOfUtf16File(content.data(), content.size(), &size);
  if (!text) return content;
  std::string decoded(text, size);
  std::free(text);
  return decoded;
}

}  // namespace qxhost
