// Bytes a port's device delivered beyond what one Read asked for. The
// plug-in reads one byte per call; asking the OS once per burst and serving
// the rest from here keeps a frame from costing a system call (and under
// Wine a server round trip) per byte. Used by the reading thread only.
#pragma once

#include <cstring>

namespace qxhost {

class ReadAhead {
 public:
  static constexpr int kCapacity = 256;

  // Moves up to `count` held bytes to `out`; 0 when none are held.
  int Take(char* out, int count) {
    const int n = count < held_ ? count : held_;
    if (n <= 0) return 0;
    std::memcpy(out, bytes_ + start_, static_cast<size_t>(n));
    start_ += n;
    held_ -= n;
    return n;
  }

  // Where the next device read stores its bytes (kCapacity of them), and how
  // many it stored; only called while nothing is held.
  char* Space() { return bytes_; }
  void Stored(int count) {
    start_ = 0;
    held_ = count > 0 ? count : 0;
  }

 private:
  char bytes_[kCapacity];
  int start_ = 0;
  int held_ = 0;
};

}  // namespace qxhost
