// Fuzz target: event decoding under arbitrary settings. The input sets the
// telegram type, the text positions and lengths, PosM, the alarm-number and
// drop switches, the event-type offsets and a "MelderFilter" section, and
// then gives the receive buffer. Every decoded text must be terminated within
// its capacity and free of control bytes, and the record must agree with its
// parts (message text, display line, alarm number, drop rules).
//
// Input: settings (see ReadSettings), filter count and filters, a flags byte,
// then up to 1,024 bytes of the receive buffer.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "events/decoder.h"
#include "fuzz/fuzz_support.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/ini_engine.h"
#include "plugin/config.h"
#include "plugin/paths.h"

namespace {

using qxfuzz::Input;

// WriteFilters can write up to ten filters, one more than this, so some inputs check that a tenth
// filter has no effect.
constexpr int kMaxFilters = 9;

struct Filter {
  std::string from, to, offset;  // values as written into the profile
};

// CheckRecord adds up in 64 bits and clamps once at the end, so a sum that leaves the 32-bit range
// and comes back keeps its exact value: 2147483647 + 10 - 20 gives 2147483637.
int64_t Saturated(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return v;
}

// The order of the reads is the input format: moving, adding or dropping one changes what the
// bytes of existing corpus files mean. DefaultPluginState must have run before, as it clears
// g_config.
void ReadSettings(Input& in) {
  PluginConfig& c = g_config;
  c.ProtocolTyp = in.Byte() % 4;  // 1 and 2 decode; 0 and 3 decode nothing
  c.Pos1 = in.Setting();
  c.Len1 = in.Setting();
  c.Pos2 = in.Setting();
  c.Len2 = in.Setting();
  c.Pos3 = in.Setting();
  c.Len3 = in.Setting();
  c.PosM = in.Setting();
  c.LengthMeldungsNummerToAdd = in.Byte() % 6;
  // Only the value 1 makes the group the alarm key; 0 and 2 both expect DefaultAlarmKey.
  c.UseMGrpAsAlarmKey = in.Byte() % 3;
  c.AddOffset = in.Setting();
  c.DefaultAlarmKey = in.Setting();
  c.AddOffsetForEventType = in.Bool();
  int32_t PluginConfig::*const offsets[] = {
      &PluginConfig::AddForRuhe,       &PluginConfig::AddForAlarm,
      &PluginConfig::AddForMeldung,    &PluginConfig::AddForVoralarm,
      &PluginConfig::AddForStoerung,   &PluginConfig::AddForOrganisation,
      &PluginConfig::AddForInspektion, &PluginConfig::AddForWartung,
      &PluginConfig::AddForRevision};
  for (auto field : offsets) c.*field = in.Setting();
  // Nine switches need nine bits: eight from the first byte, the last from the low bit of the
  // second. Bytes 0x02 and 0x01 give 0x102, bits 1 and 8, which sets IgnoreAlarm and
  // IgnoreRevision.
  unsigned drops = in.Byte();
  drops |= (in.Byte() & 1u) << 8;
  int32_t PluginConfig::*const ignores[] = {
      &PluginConfig::IgnoreRuhe,       &PluginConfig::IgnoreAlarm,
      &PluginConfig::IgnoreMeldung,    &PluginConfig::IgnoreVoralarm,
      &PluginConfig::IgnoreStoerung,   &PluginConfig::IgnoreVoralarmOrganisation,
      &PluginConfig::IgnoreInspektion, &PluginConfig::IgnoreWartung,
      &PluginConfig::IgnoreRevision};
  for (int i = 0; i < 9; ++i) g_config.*ignores[i] = (drops >> i) & 1;
  c.UseMelderLineFilter = in.Bool();
}

// A filter value: mostly a number, now and then any short text.
std::string FilterValue(Input& in) {
  if (in.Byte() % 4 == 0) {
    std::string text = in.Text(12);
    // A line break would end the value and could start a further key in the profile, which then no
    // longer matches the filter kept for the expectation.
    for (char& ch : text)
      if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
    return text;
  }
  return std::to_string(in.Int16());
}

// Writes the profile's "MelderFilter" section; returns the filters written.
std::vector<Filter> WriteFilters(Input& in) {
  // Gives 0 to 10 filters; with none the section is still written, holding just its heading.
  std::vector<Filter> filters(in.Byte() % (kMaxFilters + 2));
  std::string text = "[MelderFilter]\r\n";
  for (size_t i = 0; i < filters.size(); ++i) {
    // A braced list is evaluated from left to right, so From, To and Offset take their input bytes
    // in this order with any compiler.
    filters[i] = {FilterValue(in), FilterValue(in), FilterValue(in)};
    const std::string n = std::to_string(i + 1);
    text += "Filter" + n + "_From=" + filters[i].from + "\r\nFilter" + n + "_To=" + filters[i].to +
            "\r\nFilter" + n + "_Offset=" + filters[i].offset + "\r\n";
  }
  // IniPath is set by DefaultPluginState, which therefore has to run before this.
  qxtest::WriteFile(g_paths.IniPath, text);
  return filters;
}

// The profile's integer reading of a value as written (blank-trimmed text).
int IntOf(const std::string& value) {
  size_t b = value.find_first_not_of(" \t\v\f\x1a");
  size_t e = value.find_last_not_of(" \t\v\f\x1a");
  std::string trimmed = b == std::string::npos ? "" : value.substr(b, e - b + 1);
  // One pair of matching quotes is removed, after the outer blanks: a value written as "12" in
  // quotes reads as 12. The size test keeps a lone quote from counting as both ends of a pair.
  if (trimmed.size() >= 2 && (trimmed[0] == '"' || trimmed[0] == '\'') &&
      trimmed.back() == trimmed[0])
    trimmed = trimmed.substr(1, trimmed.size() - 2);
  // An empty value reads as 0, so an empty "From" ends the filter list just as a written 0 does.
  return trimmed.empty() ? 0 : qx::ini::ParseInt(trimmed.c_str());
}

// What the filter list gives for group n: the first range holding it, the
// list ending at the first "From" of 0 (or the ninth filter).
int ExpectedFilterOffset(const std::vector<Filter>& filters, int n) {
  for (size_t i = 0; i < filters.size() && i < kMaxFilters; ++i) {
    const int from = IntOf(filters[i].from);
    // Tested before the range, so filters behind a "From" of 0 never count. With 5 to 10 offset
    // 100, then a "From" of 0, then 1 to 99 offset 7, group 7 gets 100 and group 20 gets 0.
    if (from == 0) return 0;
    if (from <= n && n <= IntOf(filters[i].to)) return IntOf(filters[i].offset);
  }
  return 0;
}

// States the drop rules a second time, apart from the decoder. Both parts of the class byte count:
// 0x21 is dropped by IgnoreAlarm as well as by IgnoreInspektion. The parts are compared as whole
// values, so 0x60 matches no service state and 0x03 no event type. The caller applies the result
// only when the qualifier byte is 0.
bool ExpectDropped(unsigned char eventClass) {
  const int lo = eventClass & 0x1F, hi = eventClass & 0xE0;
  const PluginConfig& c = g_config;
  return (c.IgnoreRuhe && lo == 0x00) || (c.IgnoreAlarm && lo == 0x01) ||
         (c.IgnoreMeldung && lo == 0x02) || (c.IgnoreVoralarm && lo == 0x04) ||
         (c.IgnoreStoerung && lo == 0x08) || (c.IgnoreVoralarmOrganisation && lo == 0x10) ||
         (c.IgnoreInspektion && hi == 0x20) || (c.IgnoreWartung && hi == 0x40) ||
         (c.IgnoreRevision && hi == 0x80);
}

// Reads decimal digits up to the first other character: "12/3" gives 12, the hex group text "1a"
// gives 1 and "ff" gives 0. The limit is tested after each digit, so the 64-bit value cannot
// overflow however long the text is.
int64_t LeadingNumber(const char* text) {
  int64_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return value;
}

// `capacity` does not count the terminator; a shorter text comes back whole.
std::string Cut(const std::string& text, size_t capacity) { return text.substr(0, capacity); }

// Has to pass before the other checks of a record, which read these texts up to their terminator.
// A field the decoder never wrote still holds the 0xA5 fill, has no terminator and fails here.
void CheckTexts(const EventRecord& r) {
  struct {
    const char* name;
    const char* text;
    size_t size;
  } const fields[] = {{"GroupText", r.GroupText, sizeof r.GroupText},
                      {"Text1", r.Text1, sizeof r.Text1},
                      {"Text2", r.Text2, sizeof r.Text2},
                      {"Text3", r.Text3, sizeof r.Text3},
                      {"Address", r.Address, sizeof r.Address},
                      {"Text4", r.Text4, sizeof r.Text4},
                      {"MessageText", r.MessageText, sizeof r.MessageText},
                      {"DisplayLine", r.DisplayLine, sizeof r.DisplayLine}};
  for (const auto& f : fields)
    QXFUZZ_CHECK(qxfuzz::IsCleanText(f.text, f.size),
                 std::string(f.name) + " is not a clean text terminated within its capacity");
}

// A text field of the buffer may hold at most its configured length.
void CheckFieldLength(const char* name, const char* text, int64_t length) {
  // A negative length counts as 0, so the field must then be empty. Only the upper limit is
  // checked; a shorter text is accepted.
  const int64_t most = length < 0 ? 0 : length;
  QXFUZZ_CHECK(static_cast<int64_t>(std::strlen(text)) <= most,
               std::string(name) + " is longer than its field");
}

// Accepts digits, one slash, digits and nothing else: "12/3" passes, "/3" and "12/" do not.
bool IsAddress(const char* text) {
  const char* p = text;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  // When the slash is missing the first test already returns, so nothing behind the terminator is
  // read.
  if (*p++ != '/' || *p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '\0';
}

// The line is built in a larger buffer and cut afterwards to what the record's field holds. The
// caller gives the order of the three texts: type 1 shows Text1, Text2, Text3, type 2 shows Text2,
// Text1, Address.
std::string DisplayLine(const EventRecord& r, const char* a, const char* b, const char* c) {
  char line[2048];
  std::snprintf(line, sizeof line, "%02d.%02d %02d:%02d  Mgrp:%s Alr:%d Msg:%s/%s/%s", r.Time.day,
                r.Time.month, r.Time.hour, r.Time.minute, r.GroupText, r.AlarmNumber, a, b, c);
  return Cut(line, sizeof r.DisplayLine - 1);
}

// Expects a kept event and the settings and filters it was decoded with, since the expected values
// are worked out from g_config again.
void CheckRecord(const EventRecord& r, const char* buffer, const std::vector<Filter>& filters) {
  CheckTexts(r);
  const unsigned char eventClass = static_cast<unsigned char>(buffer[kEventClassOffset]);
  // The comparison relies on the fixed clock; with a running one the minute could change between
  // decoding and this check.
  const qx::LocalTime now = qx::LocalNow();
  QXFUZZ_CHECK(r.Time.day == now.day && r.Time.month == now.month && r.Time.hour == now.hour &&
                   r.Time.minute == now.minute,
               "event time is not the decoding time");
  const PluginConfig& c = g_config;
  // For type 1, group byte 0x1A gives the text "1a", leading number 1, and with an AddOffset of
  // 100 the number 101. Type 2 leaves GroupText empty, so there the same setting gives AddOffset
  // alone.
  int64_t number = c.UseMGrpAsAlarmKey == 1 ? LeadingNumber(r.GroupText) + c.AddOffset
                                            : int64_t{c.DefaultAlarmKey};
  if (c.AddOffsetForEventType) number += EventTypeOffset(eventClass);

  if (c.ProtocolTyp == 1) {
    char group[16];
    std::snprintf(group, sizeof group, "%x", static_cast<unsigned char>(buffer[kGroupByteOffset]));
    QXFUZZ_CHECK(std::strcmp(r.GroupText, group) == 0, "type 1 group text is not the group byte");
    CheckFieldLength("Text1", r.Text1, c.Len1);
    CheckFieldLength("Text2", r.Text2, c.Len2);
    CheckFieldLength("Text3", r.Text3, c.Len3);
    QXFUZZ_CHECK(r.Address[0] == 0 && r.Text4[0] == 0, "type 1 fills type-2 texts");
    QXFUZZ_CHECK(r.MessageText == Cut(std::string(r.Text1) + r.Text2 + r.Text3, 255),
                 "type 1 message text is not its three texts");
    QXFUZZ_CHECK(r.DisplayLine == DisplayLine(r, r.Text1, r.Text2, r.Text3),
                 "type 1 display line does not match the record");
  } else if (c.ProtocolTyp == 2) {
    QXFUZZ_CHECK(r.GroupText[0] == 0 && r.Text3[0] == 0, "type 2 fills type-1 texts");
    CheckFieldLength("Text1", r.Text1, 9);
    CheckFieldLength("Text2", r.Text2, 9);
    CheckFieldLength("Text4", r.Text4, 20 + 38);
    QXFUZZ_CHECK(IsAddress(r.Address), std::string("type 2 address is malformed: ") + r.Address);
    if (c.UseMelderLineFilter) {
      // The filters work on the number before the slash of the address. LeadingNumber stops at
      // INT32_MAX, so the cast below loses nothing.
      const int64_t group = LeadingNumber(r.Address);
      number += ExpectedFilterOffset(filters, static_cast<int>(group));
    }
    // Text2 stands before Text1 here, with no blank between them.
    const std::string message = std::string(r.Text2) + r.Text1 + " " + r.Address + " " + r.Text4;
    QXFUZZ_CHECK(r.MessageText == Cut(message, 255), "type 2 message text is not its parts");
    QXFUZZ_CHECK(r.DisplayLine == DisplayLine(r, r.Text2, r.Text1, r.Address),
                 "type 2 display line does not match the record");
  } else {
    // A type other than 1 and 2 gets neither key nor offset, whatever the settings say, yet its
    // event is still kept.
    number = 0;
    QXFUZZ_CHECK(!r.Text1[0] && !r.Text2[0] && !r.Text3[0] && !r.Address[0] && !r.Text4[0] &&
                     !r.MessageText[0],
                 "an unknown telegram type decoded texts");
  }
  QXFUZZ_CHECK(r.AlarmNumber == Saturated(number), "alarm number " + std::to_string(r.AlarmNumber) +
                                                       ", expected " +
                                                       std::to_string(Saturated(number)));
}

}  // namespace

// Runs once, before the first input. The clock has to be set by then, because DefaultPluginState
// reads the time for each input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::EnterScratchDir("qx-fuzz-decoder");
  qxfuzz::UseFixedClock();
  return 0;
}

// Settings, paths and filters are set up anew for each input, defaults first, so that a result
// does not hang on the inputs run before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qxfuzz::DefaultPluginState();
  Input in(data, size);
  ReadSettings(in);
  const std::vector<Filter> filters = WriteFilters(in);
  const uint8_t flags = in.Byte();

  // Zeroed because the decoder is promised that bytes beyond the frame read as 0; input past 1,024
  // bytes is ignored.
  char buffer[kReceiveBufferSize] = {};
  const size_t frame = in.RestSize() < sizeof buffer ? in.RestSize() : sizeof buffer;
  std::memcpy(buffer, in.Rest(), frame);
  // Arbitrary bytes would rarely hold both marks, and most runs would end at the first test. An
  // exhausted input reads flags 0 and so gets the marks too.
  if (!(flags & 1)) {  // mostly an event telegram
    buffer[0] = STX;
    buffer[kEventMarkOffset] = 0x03;
    buffer[kEventMark2Offset] = 0x11;
  }

  EventRecord record;
  // The fill shows up fields the decoder leaves unset, and gives the pattern a frame that is not
  // kept must leave in place.
  std::memset(&record, 0xA5, sizeof record);
  EventRecord untouched;
  // Copied as bytes, so that padding is equal as well; the memcmp below covers the whole struct.
  std::memcpy(&untouched, &record, sizeof record);
  const int kept = DecodeEventTelegram(buffer, &record);

  // Taken from the buffer and not from the flag, since the input may hold the marks by itself.
  const bool isEvent = buffer[kEventMarkOffset] == 0x03 && buffer[kEventMark2Offset] == 0x11;
  const unsigned char eventClass = static_cast<unsigned char>(buffer[kEventClassOffset]);
  const bool dropped = buffer[kQualifierOffset] == 0 && ExpectDropped(eventClass);
  QXFUZZ_CHECK(kept == (isEvent && !dropped ? 1 : 0), "kept " + std::to_string(kept) +
                                                          " for a frame that should be " +
                                                          (isEvent && !dropped ? "kept" : "not"));
  if (!kept) {
    QXFUZZ_CHECK(std::memcmp(&record, &untouched, sizeof record) == 0,
                 "a frame that is not kept changed the record");
    return 0;
  }
  CheckRecord(record, buffer, filters);
  return 0;
}
