// A LinkPort whose reads follow a script of bytes, "nothing arrived" results
// and silences of the line; writes and pauses are recorded. Time is
// simulated: nothing is slept, a clock advances by what a read or a pause
// would take on a real port. The link tests, the receiver's fuzz target and
// the receiver's benchmark run the receiver over it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "link/link_port.h"

namespace qxtest {

class ScriptedPort {
 public:
  // The port's read time-out, as the plug-in sets it on the host's port.
  static constexpr uint32_t kReadTimeoutMs = 10;

  // `script`: hex bytes separated by blanks; "--" is a read that brings
  // nothing (it waits the whole read time-out); "+N" is N ms of silence on
  // the line before the next byte, counted from when the reader gets there:
  // reads meanwhile wait their time-out and bring nothing; "!N" is a read
  // that brings nothing after which the reader is held up N ms (the
  // scheduler), while the next byte arrives. Past its end every read brings
  // nothing.
  explicit ScriptedPort(const std::string& script = "") { Feed(script); }

  void Feed(const std::string& script) {
    std::istringstream in(script);
    std::string token;
    Guard guard(*this);
    while (in >> token) {
      if (token == "--")
        script_.push_back({Step::kNothing, 0});
      else if (token[0] == '+')
        script_.push_back({Step::kSilence, std::stoi(token.substr(1))});
      else if (token[0] == '!')
        script_.push_back({Step::kHeldUp, std::stoi(token.substr(1))});
      else
        script_.push_back({Step::kByte, std::stoi(token, nullptr, 16)});
    }
  }
  void Feed(const std::vector<unsigned char>& bytes) {
    Guard guard(*this);
    for (unsigned char b : bytes) script_.push_back({Step::kByte, b});
  }
  // A read that brings nothing, as "--".
  void FeedNothing() {
    Guard guard(*this);
    script_.push_back({Step::kNothing, 0});
  }

  // How long a read that brings nothing waits (default kReadTimeoutMs).
  void SetReadTimeoutMs(uint32_t ms) {
    Guard guard(*this);
    readTimeoutMs_ = ms;
  }
  // For a benchmark on one thread: the script plays over and over, and of
  // the writes and reads only their counts are kept; no lock is taken.
  void PlayInALoop() {
    looping_ = true;
    locking_ = false;
  }

  const LinkPort* port() const { return &port_; }
  // Sets the simulated clock (it wraps at 2^32 as the real one does).
  void SetNow(uint32_t ms) {
    Guard guard(*this);
    now_ = ms;
    silentUntil_ = ms;
  }
  // Every step read, and every silence over.
  bool Consumed() {
    Guard guard(*this);
    return next_ == script_.size() && Ahead(silentUntil_, now_.load()) <= 0;
  }
  std::vector<unsigned char> Written() {
    Guard guard(*this);
    return written_;
  }
  // The simulated time of each write, in order.
  std::vector<uint32_t> WrittenAt() {
    Guard guard(*this);
    return writtenAt_;
  }
  // The simulated time at which each byte of the script was read, in order.
  std::vector<uint32_t> ReadAt() {
    Guard guard(*this);
    return readAt_;
  }
  // Bytes read and bytes written so far, kept in a loop as well.
  long BytesRead() {
    Guard guard(*this);
    return bytesRead_;
  }
  long BytesWritten() {
    Guard guard(*this);
    return bytesWritten_;
  }
  // Writes as two hex digits, pauses as "~<ms>", in order, blank-separated.
  std::string Transcript() {
    Guard guard(*this);
    std::string all;
    for (const std::string& t : transcript_) all += (all.empty() ? "" : " ") + t;
    return all;
  }
  void ClearRecord() {
    Guard guard(*this);
    written_.clear();
    writtenAt_.clear();
    readAt_.clear();
    transcript_.clear();
  }

 private:
  struct Step {
    enum Kind { kByte, kNothing, kSilence, kHeldUp } kind;
    int value;  // the byte, or the silence or hold-up in ms
  };

  // The port's lock, unless it plays in a loop on one thread.
  class Guard {
   public:
    explicit Guard(ScriptedPort& port) : port_(port) {
      if (port_.locking_) port_.mutex_.lock();
    }
    ~Guard() {
      if (port_.locking_) port_.mutex_.unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    ScriptedPort& port_;
  };

  // How far `a` lies after `b` on the wrapping clock.
  static int32_t Ahead(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

  bool AtEnd() {
    if (next_ == script_.size() && looping_) next_ = 0;
    return next_ == script_.size();
  }
  const Step& Front() const { return script_[next_]; }

  static int Read(void* context, unsigned char* out) {
    auto* self = static_cast<ScriptedPort*>(context);
    Guard guard(*self);
    return self->ReadStep(out);
  }
  int ReadStep(unsigned char* out) {
    const uint32_t now = now_.load(std::memory_order_relaxed);
    // The common case first: the next byte is there.
    if (!AtEnd() && Front().kind == Step::kByte && Ahead(silentUntil_, now) <= 0)
      return TakeByte(out);
    while (!AtEnd() && Front().kind == Step::kSilence) {
      silentUntil_ = now + static_cast<uint32_t>(Front().value);
      ++next_;
    }
    if (!AtEnd() && Front().kind == Step::kHeldUp) {
      Advance(readTimeoutMs_ + static_cast<uint32_t>(Front().value));
      ++next_;
      return 0;
    }
    if (AtEnd() || Front().kind == Step::kNothing ||
        Ahead(silentUntil_, now) > static_cast<int32_t>(readTimeoutMs_)) {
      if (!AtEnd() && Front().kind == Step::kNothing) ++next_;
      Advance(readTimeoutMs_);
      return 0;
    }
    // The byte comes within this read's time-out.
    if (Ahead(silentUntil_, now) > 0) Advance(static_cast<uint32_t>(Ahead(silentUntil_, now)));
    return TakeByte(out);
  }
  int TakeByte(unsigned char* out) {
    *out = static_cast<unsigned char>(Front().value);
    ++next_;
    ++bytesRead_;
    if (!looping_) readAt_.push_back(now_.load(std::memory_order_relaxed));
    return 1;
  }
  // Moves the clock on; under the lock, so no other write comes between.
  void Advance(uint32_t ms) {
    now_.store(now_.load(std::memory_order_relaxed) + ms, std::memory_order_relaxed);
  }
  static void Write(void* context, unsigned char byte) {
    auto* self = static_cast<ScriptedPort*>(context);
    Guard guard(*self);
    ++self->bytesWritten_;
    if (self->looping_) return;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    self->written_.push_back(byte);
    self->writtenAt_.push_back(self->now_.load(std::memory_order_relaxed));
    self->transcript_.push_back(hex);
  }
  static void Pause(void* context, int milliseconds) {
    auto* self = static_cast<ScriptedPort*>(context);
    Guard guard(*self);
    if (!self->looping_) self->transcript_.push_back("~" + std::to_string(milliseconds));
    if (milliseconds > 0) self->Advance(static_cast<uint32_t>(milliseconds));
  }
  // Read without the lock: the receiver asks for the time several times a
  // byte.
  static uint32_t Now(void* context) {
    return static_cast<ScriptedPort*>(context)->now_.load(std::memory_order_relaxed);
  }

  std::mutex mutex_;
  bool locking_ = true;
  bool looping_ = false;
  uint32_t readTimeoutMs_ = kReadTimeoutMs;
  std::vector<Step> script_;
  size_t next_ = 0;               // the step the next read takes
  std::atomic<uint32_t> now_{0};  // the simulated clock
  uint32_t silentUntil_ = 0;      // no byte arrives before this
  long bytesRead_ = 0;
  long bytesWritten_ = 0;
  std::vector<unsigned char> written_;
  std::vector<uint32_t> writtenAt_;
  std::vector<uint32_t> readAt_;
  std::vector<std::string> transcript_;
  LinkPort port_{this, &Read, &Write, &Pause, &Now};
};

// "02 0C 0A" -> bytes.
inline std::vector<unsigned char> HexBytes(const std::string& hex) {
  std::istringstream in(hex);
  std::string token;
  std::vector<unsigned char> bytes;
  while (in >> token) bytes.push_back(static_cast<unsigned char>(std::stoi(token, nullptr, 16)));
  return bytes;
}

// Bytes -> "02 0C 0A".
inline std::string HexText(const unsigned char* bytes, size_t count) {
  std::string text;
  char hex[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    text += (i ? " " : "") + std::string(hex);
  }
  return text;
}

}  // namespace qxtest
