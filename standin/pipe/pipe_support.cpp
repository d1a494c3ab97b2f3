// Request-line collection (no C++ library: also in the Microsoft-ABI host).
#include "standin/pipe/pipe_support.h"

namespace qxhost {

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
