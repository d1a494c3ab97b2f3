// The soak's stream: a seeded generator of what a panel sends (kept and
// dropped events, frames that are no events, control bytes, garbage) with
// what each kept event must leave behind, and the profile of every soak run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "tools/panel/telegram.h"

namespace qxsoak {

using qxpanel::Bytes;

// The profile of every run: port, telegram type, message profiles or files.
std::string Profile(const std::string& port, int protocol, bool messageProfiles);

// What one kept event must leave behind.
struct Expected {
  int number;
  std::string record;   // the event record file
  std::string message;  // the message file
  std::string compact;  // the message profile value
};

struct Item {
  Bytes bytes;
  bool frame = false;  // STX and LEN: gets one ACK
  bool cut = false;    // ends by the receiver's time-out
  bool query = false;  // DLE "?": gets one ENQ
  bool enq = false;    // logged as ENQ
  bool kept = false;   // a kept event
  Expected expected;
};

// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

class Generator {
 public:
  Generator(unsigned seed, int protocol, bool messageProfiles)
      : rng_(seed), protocol_(protocol), messageProfiles_(messageProfiles) {}

  // The next item of the mixed stream.
  Item Next();
  // A kept event. With a tag (9 printable characters) the tag opens the
  // event's first text, so its files and dump tell it apart from every other.
  Item KeptEvent(const std::string& tag = "");
  // Uniform in [lo, hi], from the same seeded sequence.
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  uint8_t Byte() { return static_cast<uint8_t>(Uniform(0, 255)); }
  int Pick(std::initializer_list<double> weights) {
    return std::discrete_distribution<int>(weights)(rng_);
  }
  void Text(Bytes& t, size_t at, size_t length);
  Item Control(Bytes bytes, bool query, bool enq);
  Bytes Telegram(uint8_t eventClass, uint8_t qualifier);
  Item DroppedEvent();
  Item PlainFrame(bool cut);

  std::mt19937 rng_;
  int protocol_;
  bool messageProfiles_;
  int nonFrames_ = 0;
};

}  // namespace qxsoak
