// Request-line collection, pipe-name checks and the claim of a name (no C++
// library: also in the Microsoft-ABI host).
#include "standin/pipe/pipe_support.h"

#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "platform/thread.h"

namespace qxhost {

bool ValidPipeName(const char* name) {
  size_t size = std::strlen(name);
  if (size == 0 || size > kMaxPipeName) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\") == nullptr;
}

Claim ClaimPipeName(Claim (*claim)(void* context), void* context) {
  const uint32_t start = qx::MonotonicMs();
  for (;;) {
    const Claim result = claim(context);
    if (result != Claim::Held || qx::MonotonicMs() - start >= static_cast<uint32_t>(kClaimRetryMs))
      return result;
    qx::SleepMs(kClaimRetryStepMs);
  }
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
