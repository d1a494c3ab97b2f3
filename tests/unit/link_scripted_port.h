// A LinkPort for link tests: reads follow a script of bytes, "nothing
// arrived" results and silences of the line; writes and pauses are recorded.
// Time is simulated: nothing is slept, a clock advances by what a read or a
// pause would take on a real port.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <deque>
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
  // scheduler), while the next byte arrives.
  explicit ScriptedPort(const std::string& script = "") { Feed(script); }

  void Feed(const std::string& script) {
    std::istringstream in(script);
    std::string token;
    std::lock_guard<std::mutex> guard(mutex_);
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
    std::lock_guard<std::mutex> guard(mutex_);
    for (unsigned char b : bytes) script_.push_back({Step::kByte, b});
  }

  const LinkPort* port() const { return &port_; }
  // Sets the simulated clock (it wraps at 2^32 as the real one does).
  void SetNow(uint32_t ms) {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ = silentUntil_ = ms;
  }
  // Every step read, and every silence over.
  bool Consumed() {
    std::lock_guard<std::mutex> guard(mutex_);
    return script_.empty() && Ahead(silentUntil_, now_) <= 0;
  }
  std::vector<unsigned char> Written() {
    std::lock_guard<std::mutex> guard(mutex_);
    return written_;
  }
  // The simulated time of each write, in order.
  std::vector<uint32_t> WrittenAt() {
    std::lock_guard<std::mutex> guard(mutex_);
    return writtenAt_;
  }
  // The simulated time at which each byte of the script was read, in order.
  std::vector<uint32_t> ReadAt() {
    std::lock_guard<std::mutex> guard(mutex_);
    return readAt_;
  }
  // Writes as two hex digits, pauses as "~<ms>", in order, blank-separated.
  std::string Transcript() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string all;
    for (const std::string& t : transcript_) all += (all.empty() ? "" : " ") + t;
    return all;
  }
  void ClearRecord() {
    std::lock_guard<std::mutex> guard(mutex_);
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

  // How far `a` lies after `b` on the wrapping clock.
  static int32_t Ahead(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

  static int Read(void* context, unsigned char* out) {
    auto* self = static_cast<ScriptedPort*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    std::deque<Step>& script = self->script_;
    while (!script.empty() && script.front().kind == Step::kSilence) {
      self->silentUntil_ = self->now_ + static_cast<uint32_t>(script.front().value);
      script.pop_front();
    }
    if (!script.empty() && script.front().kind == Step::kHeldUp) {
      self->now_ += kReadTimeoutMs + static_cast<uint32_t>(script.front().value);
      script.pop_front();
      return 0;
    }
    if (script.empty() || script.front().kind == Step::kNothing ||
        Ahead(self->silentUntil_, self->now_) > static_cast<int32_t>(kReadTimeoutMs)) {
      if (!script.empty() && script.front().kind == Step::kNothing) script.pop_front();
      self->now_ += kReadTimeoutMs;
      return 0;
    }
    // The byte is there, or comes within this read's time-out.
    if (Ahead(self->silentUntil_, self->now_) > 0) self->now_ = self->silentUntil_;
    *out = static_cast<unsigned char>(script.front().value);
    script.pop_front();
    self->readAt_.push_back(self->now_);
    return 1;
  }
  static void Write(void* context, unsigned char byte) {
    auto* self = static_cast<ScriptedPort*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    self->written_.push_back(byte);
    self->writtenAt_.push_back(self->now_);
    self->transcript_.push_back(hex);
  }
  static void Pause(void* context, int milliseconds) {
    auto* self = static_cast<ScriptedPort*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->transcript_.push_back("~" + std::to_string(milliseconds));
    if (milliseconds > 0) self->now_ += static_cast<uint32_t>(milliseconds);
  }
  static uint32_t Now(void* context) {
    auto* self = static_cast<ScriptedPort*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    return self->now_;
  }

  std::mutex mutex_;
  std::deque<Step> script_;
  uint32_t now_ = 0;          // the simulated clock
  uint32_t silentUntil_ = 0;  // no byte arrives before this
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
