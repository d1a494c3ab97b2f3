// The panel peer's record of what came back, the same on every platform.
#include "tools/panel/panel_peer.h"

namespace qxpanel {

// Returns a copy made under the lock, so the caller can go through it while the record grows or is
// cleared.
std::vector<ReceivedByte> PanelPeer::Record() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return record_;
}

std::vector<ReceivedByte> PanelPeer::RecordFrom(size_t from) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // An index at or past the end gives an empty result, as when Clear has run since it was taken;
  // the iterator below would be out of range.
  if (from >= record_.size()) return {};
  return std::vector<ReceivedByte>(record_.begin() + static_cast<std::ptrdiff_t>(from),
                                   record_.end());
}

Bytes PanelPeer::Received() const {
  std::lock_guard<std::mutex> guard(mutex_);
  Bytes bytes;
  bytes.reserve(record_.size());
  for (const ReceivedByte& r : record_) bytes.push_back(r.byte);
  return bytes;
}

size_t PanelPeer::ReceivedCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return record_.size();
}

void PanelPeer::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  record_.clear();
}

std::optional<Clock::time_point> PanelPeer::FirstByteAt() const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (record_.empty()) return std::nullopt;
  return record_.front().at;
}

// The caller holds mutex_, which cannot be locked twice by one thread; so the waits call this and
// CountLocked, not Find and Count. The index returned counts from the start of the record, not
// from `from`.
std::optional<size_t> PanelPeer::FindLocked(const Bytes& pattern, size_t from) const {
  if (pattern.empty() || record_.size() < pattern.size()) return std::nullopt;
  for (size_t i = from; i + pattern.size() <= record_.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && record_[i + k].byte == pattern[k]) ++k;
    if (k == pattern.size()) return i;
  }
  return std::nullopt;
}

size_t PanelPeer::CountLocked(const Bytes& pattern, size_t from) const {
  size_t count = 0;
  // Goes on behind the whole match, so overlaps do not count: 10 10 is found once in 10 10 10. An
  // empty pattern is never found and counts 0.
  for (std::optional<size_t> at = FindLocked(pattern, from); at;
       at = FindLocked(pattern, *at + pattern.size()))
    ++count;
  return count;
}

std::optional<size_t> PanelPeer::Find(const Bytes& pattern, size_t from) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return FindLocked(pattern, from);
}

size_t PanelPeer::Count(const Bytes& pattern, size_t from) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return CountLocked(pattern, from);
}

bool PanelPeer::WaitForBytes(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so bytes already recorded satisfy it at once; the
  // lock is released during the sleep so that others can use the record.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return record_.size() >= count; });
}

bool PanelPeer::WaitForHangUp(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return hungUp_; });
}

bool PanelPeer::WaitFor(const Bytes& pattern, int timeoutMs, size_t from, size_t times) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each wake-up counts again from `from`, so a pattern that arrives in pieces is found once its
  // last byte is in.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return CountLocked(pattern, from) >= times; });
}

}  // namespace qxpanel
