// Request-line collection and pipe-name checks (no C++ library: also in the
// Microsoft-ABI host).
#include "standin/pipe/pipe_support.h"

#include <cstring>

namespace qxhost {

bool ValidPipeName(const char* name) {
  size_t size = std::strlen(name);
  if (size == 0 || size > kMaxPipeName) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\") == nullptr;
}

bool RequestLine::Feed(const char* data, size_t size) {
  for (size_t i = 0; i < size && !complete_; ++i) {
    char c = data[i];
    if (c == '\r' || c == '\n') {
      complete_ = true;
    } else if (stored_ < kRequestCapacity - 1) {
      out_[stored_++] = c;
      out_[stored_] = '\0';
    }
  }
  return complete_;
}

}  // namespace qxhost
