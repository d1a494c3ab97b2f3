// A LinkPort for link tests: reads follow a script of bytes and "nothing
// arrived" results; writes and pauses are recorded (pauses are not slept).
#pragma once

#include <cctype>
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
  // `script`: hex bytes separated by blanks; "--" is a read that brings nothing.
  explicit ScriptedPort(const std::string& script = "") { Feed(script); }

  void Feed(const std::string& script) {
    std::istringstream in(script);
    std::string token;
    std::lock_guard<std::mutex> guard(mutex_);
    while (in >> token) script_.push_back(token == "--" ? -1 : std::stoi(token, nullptr, 16));
  }
  void Feed(const std::vector<unsigned char>& bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (unsigned char b : bytes) script_.push_back(b);
  }

  const LinkPort* port() const { return &port_; }
  bool Consumed() {
    std::lock_guard<std::mutex> guard(mutex_);
    return script_.empty();
  }
  std::vector<unsigned char> Written() {
    std::lock_guard<std::mutex> guard(mutex_);
    return written_;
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
    transcript_.clear();
  }

 private:
  static int Read(void* context, unsigned char* out) {
    auto* self = static_cast<ScriptedPort*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    if (self->script_.empty()) return 0;
    int next = self->script_.front();
    self->script_.pop_front();
    if (next < 0) return 0;
    *out = static_cast<unsigned char>(next);
    return 1;
  }
  static void Write(void* context, unsigned char byte) {
    auto* self = static_cast<ScriptedPort*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    self->written_.push_back(byte);
    self->transcript_.push_back(hex);
  }
  static void Pause(void* context, int milliseconds) {
    auto* self = static_cast<ScriptedPort*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->transcript_.push_back("~" + std::to_string(milliseconds));
  }

  std::mutex mutex_;
  std::deque<int> script_;  // byte values; -1: nothing arrived
  std::vector<unsigned char> written_;
  std::vector<std::string> transcript_;
  LinkPort port_{this, &Read, &Write, &Pause};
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
