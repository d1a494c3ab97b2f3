// Request-line collection and pipe-name checks.
#include "standin/pipe_support.h"

namespace qxhost {

// Accepts a pipe name only as one path component of 1 to 80 characters, and gathers a request
// across calls up to its first CR or LF.
bool ValidPipeName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 80) return false;
  return name.find_first_of("/\\") == std::string::npos;
}

bool RequestLine::Feed(const char* data, size_t size) {
  for (size_t i = 0; i < size && !complete_; ++i) {
    char c = data[i];
    if (c == '\r' || c == '\n') {
      complete_ = true;
    } else if (stored_ < kRequestCapacity - 1) {
      // One slot stays free for the zero; characters beyond that are dropped while the scan for
      // the line end goes on.
      out_[stored_++] = c;
      out_[stored_] = '\0';
    }
  }
  return complete_;
}

}  // namespace qxhost
