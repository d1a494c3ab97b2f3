// What the panel puts on the line, as bytes: control bytes, frames with their
// check byte, and event telegrams of both layouts built from fields.
// Portable: used by the panel simulator, the traffic-log decoder and tests.
//
// A frame is STX, a length byte LEN, then LEN further bytes; the panel's own
// frames end in ETX and a check byte, the exclusive-or of the bytes from LEN
// up to the ETX (the plug-in's InitFrame is built the same way).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qxpanel {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kDle = 0x10;

// The 14 bytes the plug-in sends to set the panel up.
extern const Bytes kInitFrame;

// Hex bytes, separated by blanks, commas, colons or nothing ("02 0c", "020C").
// Returns nullopt (and a reason in *error) for anything else or an odd digit.
std::optional<Bytes> ParseHex(const std::string& text, std::string* error = nullptr);
// "02 0C 0A".
std::string ToHex(const Bytes& bytes);

// The exclusive-or of frame[1] (LEN) up to the byte before the last one.
// Needs at least three bytes (STX, LEN, check byte); 0 otherwise.
uint8_t CheckByteOf(const Bytes& frame);
// True when the frame's last byte is CheckByteOf(frame).
bool HasGoodCheckByte(const Bytes& frame);

// A whole frame around `body`: STX, LEN = body + 2, body, ETX, check byte.
// A body of more than 253 bytes does not fit LEN and gives an empty result.
Bytes Frame(const Bytes& body);

// Event telegram, layout 1. Offsets count from the STX.
struct Type1Event {
  uint8_t eventClass = 0x01;  // offset 10: low five bits the type, high three the service state
  uint8_t qualifier = 0x00;   // offset 11: the plug-in's drop rules apply only when 0
  uint8_t group = 0x00;       // offset 12
  std::string text1, text2, text3;  // cut to their lengths; zero bytes after a shorter text
  int pos1 = 58, len1 = 9;
  int pos2 = 67, len2 = 9;
  int pos3 = 76, len3 = 9;
};

// Event telegram, layout 2: flags at 56 name the sections that follow from 58.
struct Type2Event {
  uint8_t eventClass = 0x01;
  uint8_t qualifier = 0x00;
  uint8_t group = 0x00;              // offset 12, not part of the layout's own fields
  std::array<uint8_t, 6> address{};  // at posM: five bytes group, one byte detector
  int posM = 30;
  std::optional<std::string> sectionA;   // flag 0x01: 20 bytes, first part of text 4
  std::optional<std::string> sectionB1;  // flag 0x02: 27 bytes, text 1 (9) ...
  std::optional<std::string> sectionB2;  //   ... text 2 (9) and 9 unused bytes
  bool sectionC = false;                 // flag 0x04: 6 unused bytes
  std::optional<std::string> sectionD;   // flag 0x08: 38 bytes, second part of text 4
  // When set: the flag byte as given, and exactly the sections it names are
  // laid out (with empty texts where none is given). Otherwise the flags
  // follow from the sections given above.
  std::optional<uint8_t> flags;
};

// The whole frame (STX ... check byte); empty when a field lies beyond what
// LEN can cover.
Bytes EventTelegram(const Type1Event& event);
Bytes EventTelegram(const Type2Event& event);

// Line settings from a mode text such as "96,N,8,1"; nullopt when malformed.
struct LineMode {
  int baud;
  char parity;  // 'N', 'E', 'O', 'M' or 'S'
  int dataBits;
  int stopBits;
};
std::optional<LineMode> ParseMode(const std::string& text);

}  // namespace qxpanel
