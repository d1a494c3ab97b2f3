// Frames, check bytes and event telegrams as the panel sends them.
#include "tools/panel/telegram.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "events/telegram.h"

namespace qxpanel {

// Builds the byte strings the panel puts on the line, converts them to and from hex text and reads
// line-mode texts. An event telegram starts as a zero-filled image addressed by offsets from the
// STX: the header goes in first, then texts or address and sections, and framing adds STX, LEN,
// ETX and check byte. The image keeps two places free for STX and LEN, so an offset means the same
// in the image and in the finished frame.
const Bytes kInitFrame = {0x02, 0x0C, 0x0A, 0xBE, 0x11, 0x00, 0x00,
                          0x80, 0x00, 0x00, 0x00, 0x01, 0x03, 0x2B};

// --- Bytes -----------------------------------------------------------------

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// high holds the first digit of a byte until its partner arrives; -1 means none is pending.
// Separators may stand between bytes but not inside one: "020C" gives 02 0C, while "0 2" fails at
// the blank. An empty text gives an empty result, not an error.
std::optional<Bytes> ParseHex(const std::string& text, std::string* error) {
  Bytes bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == ':' || c == '\t') {
      if (high >= 0) {
        if (error) *error = "a single hex digit in \"" + text + "\"";
        return std::nullopt;
      }
      continue;
    }
    int digit = HexDigit(c);
    if (digit < 0) {
      if (error) *error = std::string("not a hex digit: '") + c + "' in \"" + text + "\"";
      return std::nullopt;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) {
    if (error) *error = "an odd number of hex digits in \"" + text + "\"";
    return std::nullopt;
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string text;
  char hex[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    if (i) text += ' ';
    text += hex;
  }
  return text;
}

// For kInitFrame the range runs from 0C to 03 and gives 2B, its last byte. The bound is written i
// + 1 < size because size - 1 would wrap around for an empty frame.
uint8_t CheckByteOf(const Bytes& frame) {
  uint8_t check = 0;
  for (size_t i = 1; i + 1 < frame.size(); ++i) check ^= frame[i];
  return frame.size() >= 3 ? check : 0;
}

// The size test must come first: back() needs a non-empty vector, and the 0 that CheckByteOf
// returns for a short frame could match a last byte of 0.
bool HasGoodCheckByte(const Bytes& frame) {
  return frame.size() >= 3 && frame.back() == CheckByteOf(frame);
}

// LEN counts the body, the ETX and the check byte, so an empty body gives 02 02 03 01. The
// exclusive-or runs before the check byte is appended and so covers LEN up to the ETX.
Bytes Frame(const Bytes& body) {
  if (body.size() > static_cast<size_t>(kMaxFrameLen - 2)) return {};
  Bytes frame{kStx, static_cast<uint8_t>(body.size() + 2)};
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(kEtx);
  uint8_t check = 0;
  for (size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  return frame;
}

// A telegram laid out by offsets from the STX (offsets 0 and 1 are filled by
// Frame); grows as fields are placed.
class Image {
 public:
  void Put(int offset, uint8_t byte) {
    Grow(offset + 1);
    bytes_[static_cast<size_t>(offset)] = byte;
  }
  // `text` cut to `length`; the rest of the field stays zero.
  void PutText(int offset, const std::string& text, int length) {
    if (offset < 2 || length <= 0) return;
    Grow(offset + length);
    for (int i = 0; i < length && i < static_cast<int>(text.size()); ++i)
      bytes_[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
  }
  // Frame writes STX and LEN itself, so the first two places are dropped here. An image that is
  // shorter than that has no body, and begin() + 2 would lie past its end.
  Bytes Framed() const {
    if (bytes_.size() < 2) return Frame({});
    return Frame(Bytes(bytes_.begin() + 2, bytes_.end()));
  }

 private:
  void Grow(int size) {
    if (size > static_cast<int>(bytes_.size())) bytes_.resize(static_cast<size_t>(size), 0);
  }
  Bytes bytes_;
};

static void PutEventHeader(Image& image, uint8_t eventClass, uint8_t qualifier, uint8_t group) {
  image.Put(kEventMarkOffset, kEventMark);
  image.Put(kEventMark2Offset, kEventMark2);
  image.Put(kEventClassOffset, eventClass);
  image.Put(kQualifierOffset, qualifier);
  image.Put(kGroupByteOffset, group);
}

// With the default positions the image ends at 76 + 9 = 85, which gives a frame of 87 bytes with
// LEN 85. Where fields overlap, the later text wins.
Bytes EventTelegram(const Type1Event& e) {
  Image image;
  PutEventHeader(image, e.eventClass, e.qualifier, e.group);
  image.PutText(e.pos1, e.text1, e.len1);
  image.PutText(e.pos2, e.text2, e.len2);
  image.PutText(e.pos3, e.text3, e.len3);
  return image.Framed();
}

Bytes EventTelegram(const Type2Event& e) {
  Image image;
  PutEventHeader(image, e.eventClass, e.qualifier, e.group);
  for (int i = 0; i < kAddressSize; ++i)
    if (e.posM >= 2) image.Put(e.posM + i, e.address[static_cast<size_t>(i)]);
  // Sections A and D alone give 01 | 08 = 09. A then fills offsets 58 to 77, D follows at 78, and
  // at ends at 116: a section that is not flagged takes no room.
  uint8_t flags = e.flags.value_or(static_cast<uint8_t>(
      (e.sectionA ? kSectionAFlag : 0) | (e.sectionB1 || e.sectionB2 ? kSectionBFlag : 0) |
      (e.sectionC ? kSectionCFlag : 0) | (e.sectionD ? kSectionDFlag : 0)));
  int at = kFirstSectionOffset;
  if (flags & kSectionAFlag) {
    image.PutText(at, e.sectionA.value_or(""), kSectionASize);
    at += kSectionASize;
  }
  if (flags & kSectionBFlag) {
    image.PutText(at, e.sectionB1.value_or(""), kSectionBTextSize);
    image.PutText(at + kSectionBTextSize, e.sectionB2.value_or(""), kSectionBTextSize);
    image.PutText(at + 2 * kSectionBTextSize, "", kSectionBSize - 2 * kSectionBTextSize);
    at += kSectionBSize;
  }
  if (flags & kSectionCFlag) {
    image.PutText(at, "", kSectionCSize);
    at += kSectionCSize;
  }
  if (flags & kSectionDFlag) {
    image.PutText(at, e.sectionD.value_or(""), kSectionDSize);
    at += kSectionDSize;
  }
  // Written after the address, so an address field that reaches this offset cannot change the
  // flags.
  image.Put(kSectionFlagsOffset, flags);
  // The frame reaches to the end of the last section.
  image.PutText(kSectionFlagsOffset + 1, "", at - (kSectionFlagsOffset + 1));
  return image.Framed();
}

// --- Line settings -------------------------------------------------------------

std::optional<LineMode> ParseMode(const std::string& text) {
  LineMode mode{};
  char parity = 0;
  char rest = 0;
  int baudHundreds = 0;
  // The fifth conversion catches trailing characters: "96,N,8,1x" converts five items and is
  // refused. The first number counts hundreds, so 96 becomes 9600 baud.
  if (std::sscanf(text.c_str(), " %d , %c , %d , %d %c", &baudHundreds, &parity, &mode.dataBits,
                  &mode.stopBits, &rest) != 4)
    return std::nullopt;
  mode.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
  mode.baud = baudHundreds * 100;
  if (!std::strchr("NEOMS", mode.parity) || mode.dataBits < 5 || mode.dataBits > 8 ||
      (mode.stopBits != 1 && mode.stopBits != 2) || baudHundreds <= 0)
    return std::nullopt;
  return mode;
}

}  // namespace qxpanel
