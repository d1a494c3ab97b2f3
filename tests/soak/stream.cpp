// The soak's stream: the generator and the plug-in's decoding as expected values.
#include "tests/soak/stream.h"

#include <cstdio>
#include <sstream>

namespace qxsoak {

namespace {

// Builds a repeatable mix of frames, control bytes and garbage, and for kept events works out from
// the same bytes what the plug-in must write. Next draws a kind and calls its builder; event
// builders fill a zeroed buffer from Telegram, and AsFrame sets the length byte last. All draws
// come from one seeded sequence, so adding or reordering one changes the stream that follows. The
// offset constants and functions repeat numbers that Profile writes out, and the two must change
// together.
constexpr int kForceFrameAfter = 8;  // non-frame items in a row at most

// A byte field as the plug-in copies it: up to `length` bytes, ending at a
// zero byte, control bytes as blanks.
std::string Field(const Bytes& t, size_t at, size_t length) {
  std::string text;
  // Bytes from 0x80 up pass unchanged: 41 07 42 00 43 gives "A B".
  for (size_t i = at; i < at + length && i < t.size() && t[i]; ++i)
    text.push_back(t[i] < 0x20 || t[i] == 0x7F ? ' ' : static_cast<char>(t[i]));
  return text;
}

// Gives 0 when the text does not start with a digit: "12A4" gives 12, "A1" gives 0. The cap is
// tested after each digit, so even ten nines cannot overflow the sum.
long long LeadingNumber(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 2147483647LL) return 2147483647LL;
  }
  return value;
}

// Drops a blank when another follows, so a run keeps its last one: "a   b" becomes "a b". Runs at
// either end shrink to one blank too.
std::string Compact(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ')) out.push_back(text[i]);
  return out;
}

// The profile of every run; the values the expectations below rely on.
constexpr int kAddOffset = 7000;
// Matches the whole class byte, not its bits: 0x05 adds 0, although 0x01 adds 1 and 0x04 adds 4.
int TypeOffset(uint8_t eventClass) {
  switch (eventClass) {
    case 0x00:
      return 10;
    case 0x01:
      return 1;
    case 0x02:
      return 2;
    case 0x04:
      return 4;
    case 0x08:
      return 8;
    case 0x10:
      return 16;
    case 0x20:
      return 32;
    case 0x40:
      return 64;
    case 0x80:
      return 128;
    default:
      return 0;
  }
}
// Both ends are inclusive, as in the [MelderFilter] section: 499 adds 100, 500 adds 200, and 0 or
// 1000 adds nothing.
int LineFilterOffset(long long group) {
  if (group >= 1 && group <= 499) return 100;
  if (group >= 500 && group <= 999) return 200;
  return 0;
}

// --- The stream --------------------------------------------------------------------

// STX, LEN, LEN + 1 bytes: the receiver reads it whole.
Item AsFrame(Bytes t) {
  Item item;
  // An 85-byte telegram gets LEN 82, with 83 bytes after it. The buffer must hold 3 to 258 bytes
  // for LEN to fit its byte.
  t[1] = static_cast<uint8_t>(t.size() - 3);
  item.bytes = std::move(t);
  item.frame = true;
  return item;
}

// Overwrites text already drawn, without a length check: the tag must fit the field, 9 bytes in
// type 1 and 20 in type 2.
void PlaceTag(Bytes& t, size_t at, const std::string& tag) {
  for (size_t i = 0; i < tag.size(); ++i) t[at + i] = static_cast<uint8_t>(tag[i]);
}

}  // namespace

// Alarm and Voralarm are the classes not ignored, which is why KeptEvent picks 0x01 and 0x04.
// WriteToLog must stay on because the soak counts frames in the traffic log.
std::string Profile(const std::string& port, int protocol, bool messageProfiles) {
  std::ostringstream p;
  p << "[Config]\nPort=" << port << "\nMode=96,N,8,1\nProtocolTyp=" << protocol
    << "\nSendInit=1\nEnqIntervalSec=1000000\nWriteToLog=1\nWriteDebugToLog=0\n"
    << "WriteMsgToIni=" << (messageProfiles ? 1 : 0) << "\nWrite2ndMsgToIni=1\n"
    << "UseMGrpAsAlarmKey=1\nAddOffset=" << kAddOffset << "\nUseMelderLineFilter=1\n"
    << "IgnoreRuhe=1\nIgnoreAlarm=0\nIgnoreMeldung=1\nIgnoreVoralarm=0\nIgnoreStoerung=1\n"
    << "IgnoreVoralarmOrganisation=1\nIgnoreInspektion=1\nIgnoreWartung=1\nIgnoreRevision=1\n"
    << "[Offset]\nAddOffsetForEventType=1\nAddForRuhe=10\nAddForAlarm=1\nAddForMeldung=2\n"
    << "AddForVoralarm=4\nAddForStoerung=8\nAddForOrganisation=16\nAddForInspektion=32\n"
    << "AddForWartung=64\nAddForRevision=128\n"
    << "[WatchDog]\nWatchDogActive=1\nTimeout=1\nStartAlarm=5000\nSleepAfterAlarm=60\n"
    << "[MelderFilter]\nFilter1_From=1\nFilter1_To=499\nFilter1_Offset=100\n"
    << "Filter2_From=500\nFilter2_To=999\nFilter2_Offset=200\n";
  return p.str();
}

// A closing line feed adds no empty line, but empty lines in between count: "a\n\nb\n" gives
// three.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

Item Generator::Next() {
  int kind = Pick({30, 12, 12, 8, 12, 8, 6, 12});
  // The ninth non-frame in a row turns into a kept event, and the next line then resets the count.
  // The soak waits for ACKs only around frames, so this bounds what it sends unchecked.
  if (kind >= 4 && ++nonFrames_ > kForceFrameAfter) kind = 0;
  if (kind < 4) nonFrames_ = 0;
  switch (kind) {
    case 0:
      return KeptEvent();
    case 1:
      return DroppedEvent();
    case 2:
      return PlainFrame(false);
    case 3:
      return PlainFrame(true);
    case 4:
      return Control({qxpanel::kEnq}, false, true);
    case 5:
      return Control({qxpanel::kDle, '?'}, true, false);
    case 6: {
      // May be STX or ENQ, yet the item is flagged as neither: the receiver is expected to consume
      // it together with the DLE.
      uint8_t x;
      do x = Byte();
      while (x == '?');
      return Control({qxpanel::kDle, x}, false, false);
    }
    default: {
      Bytes junk(1 + Uniform(0, 15));
      // STX, ENQ or DLE in here would start something the item's flags do not announce, and the
      // soak's counts would be off.
      for (uint8_t& b : junk) {
        do b = Byte();
        while (b == qxpanel::kStx || b == qxpanel::kEnq || b == qxpanel::kDle);
      }
      return Control(junk, false, false);
    }
  }
}

// Mostly printable, now and then a control byte or one from 0x80 up; a
// field may end early (zeros after it).
void Generator::Text(Bytes& t, size_t at, size_t length) {
  // Bytes past the used part are left untouched, so the early end relies on the buffer being
  // zeroed.
  size_t used = Uniform(0, 9) == 0 ? Uniform(0, static_cast<int>(length)) : length;
  for (size_t i = 0; i < used; ++i) {
    int r = Uniform(0, 99);
    // No range includes zero, so a field ends early only through the length drawn above.
    t[at + i] = r < 3   ? static_cast<uint8_t>(Uniform(1, 0x1F))
                : r < 6 ? static_cast<uint8_t>(Uniform(0x80, 0xFF))
                        : static_cast<uint8_t>(Uniform(0x20, 0x7E));
  }
}

Item Generator::Control(Bytes bytes, bool query, bool enq) {
  Item item;
  item.bytes = std::move(bytes);
  item.query = query;
  item.enq = enq;
  return item;
}

Bytes Generator::Telegram(uint8_t eventClass, uint8_t qualifier) {
  // The end of the last text field: 76 + 9 for type 1, and 58 + 20 + 27 + 6 + 38 for type 2 with
  // all parts present.
  const size_t extent = protocol_ == 1 ? 85 : 149;
  Bytes t(extent + Uniform(0, 30), 0);
  t[0] = qxpanel::kStx;
  t[4] = 0x03;
  t[9] = 0x11;
  t[10] = eventClass;
  t[11] = qualifier;
  return t;
}

Item Generator::KeptEvent(const std::string& tag) {
  // A class the profile keeps, or any class with a qualifier (never dropped).
  const int choice = Uniform(0, 2);
  const uint8_t eventClass = choice == 0 ? 0x01 : choice == 1 ? 0x04 : Byte();
  const uint8_t qualifier = choice == 2 ? static_cast<uint8_t>(Uniform(1, 255)) : 0;
  Bytes t = Telegram(eventClass, qualifier);
  Expected e;
  std::string message;
  if (protocol_ == 1) {
    t[12] = Byte();
    for (size_t at : {58, 67, 76}) Text(t, at, 9);
    PlaceTag(t, 58, tag);
    char group[8];
    std::snprintf(group, sizeof group, "%x", t[12]);
    // The byte is printed in hex but read as decimal: 0x12 counts as 12, 0x2A as 2. With class
    // 0x01 the latter gives 2 + 7000 + 1 = 7003.
    e.number = static_cast<int>(LeadingNumber(group) + kAddOffset + TypeOffset(eventClass));
    message = Field(t, 58, 9) + Field(t, 67, 9) + Field(t, 76, 9);
    e.message = message + "\n[Messages]\nMsg1=" + message + "\n";
  } else {
    uint8_t flags = static_cast<uint8_t>(Uniform(0, 15));
    if (!tag.empty()) flags |= 1;  // the tag goes into the first text
    t[56] = flags;
    for (int i = 0; i < 5; ++i) {  // mostly decimal digits, now and then a B or another letter
      int hi = Uniform(0, 11), lo = Uniform(0, 11);
      t[30 + i] = static_cast<uint8_t>((hi > 9 ? 0xA + Uniform(0, 5) : hi) << 4 |
                                       (lo > 9 ? 0xA + Uniform(0, 5) : lo));
    }
    t[35] = Byte();
    // Parts follow each other in bit order and absent ones take no room: flags 0x0A puts b at 58
    // and d at 85. Offset 0 can therefore mean "absent".
    size_t at = 58, a = 0, b = 0, d = 0;
    if (flags & 1) a = at, Text(t, at, 20), PlaceTag(t, at, tag), at += 20;
    if (flags & 2) b = at, Text(t, at, 27), at += 27;
    if (flags & 4) at += 6;
    if (flags & 8) d = at, Text(t, at, 38);
    char hex[16], det[4];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X", t[30], t[31], t[32], t[33], t[34]);
    std::string groupHex = hex;
    // Digits 00123B4567 are cut to 00123, group 123; without a B the whole text stays. Other
    // letters end the number in LeadingNumber.
    groupHex = groupHex.substr(0, groupHex.find('B'));
    std::snprintf(det, sizeof det, "%02X", t[35]);
    const long long group = LeadingNumber(groupHex);
    const std::string address = std::to_string(group) + "/" + std::to_string(LeadingNumber(det));
    const std::string text1 = b ? Field(t, b, 9) : "", text2 = b ? Field(t, b + 9, 9) : "";
    const std::string text4 = (a ? Field(t, a, 20) : "") + (d ? Field(t, d, 38) : "");
    // Unlike type 1, the group only selects an offset: group 123 with class 0x04 gives 7000 + 4 +
    // 100 = 7104.
    long long number = kAddOffset + TypeOffset(eventClass) + LineFilterOffset(group);
    e.number = static_cast<int>(number);
    // The second nine bytes of part b come before the first nine; its last nine appear in no
    // expected text.
    message = text2 + text1 + " " + address + " " + text4;
    e.message = message + "\n[Messages]\nMsg1=" + text2 + text1 + "\nMsg2=" + address + "\n";
  }
  message = message.substr(0, 255);
  e.record = std::to_string(e.number) + "\n" + message + "\n0\n0\n0\n0\n";
  e.compact = Compact(message);
  Item item = AsFrame(t);
  item.kept = true;
  item.expected = e;
  return item;
}

Item Generator::DroppedEvent() {
  // The last four combine an ignored bit with a kept one, such as 0x21 = 0x20 | 0x01, and still
  // count as dropped.
  static const uint8_t kDropped[] = {0x00, 0x02, 0x08, 0x10, 0x21, 0x41, 0x81, 0x24};
  Bytes t = Telegram(kDropped[Uniform(0, 7)], 0);
  // Starts after the qualifier, which must stay 0, or the event would be kept.
  for (size_t i = 12; i < t.size(); ++i) t[i] = Byte();
  return AsFrame(t);
}

// A frame that is no event; cut short, it lacks 1 to LEN + 1 of its bytes.
Item Generator::PlainFrame(bool cut) {
  const int len = Uniform(0, 255);
  Bytes t(len + 3);
  for (uint8_t& x : t) x = Byte();
  t[0] = qxpanel::kStx;
  // Keeps a random 0x03, the value Telegram puts here, from making this an event. With LEN 0 or 1
  // the frame has no such byte.
  if (t.size() > 4) t[4] = 0x00;
  Item item = AsFrame(t);
  if (cut) {
    // LEN keeps its full value, so the receiver waits for bytes that never come: with LEN 10, 2 to
    // 12 of 13 bytes are sent.
    item.bytes.resize(2 + Uniform(0, len));
    item.cut = true;
  }
  return item;
}

}  // namespace qxsoak
