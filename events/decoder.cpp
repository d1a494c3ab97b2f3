// Decoding event telegrams of both layouts into an EventRecord.
#include "events/decoder.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "events/telegram.h"
#include "host/CUserProfile.h"
#include "platform/clock.h"
#include "plugin/config.h"
#include "plugin/paths.h"

namespace {

constexpr int64_t kInt32Max = 2147483647;
constexpr int64_t kInt32Min = -kInt32Max - 1;

// snprintf for texts that are cut to their capacity on purpose.
void FormatCut(char* out, size_t outSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, outSize, format, args);
  va_end(args);
}

int32_t Saturate(int64_t value) {
  if (value > kInt32Max) return static_cast<int32_t>(kInt32Max);
  if (value < kInt32Min) return static_cast<int32_t>(kInt32Min);
  return static_cast<int32_t>(value);
}

unsigned char ByteAt(const char* buffer, int offset) {
  return static_cast<unsigned char>(buffer[offset]);
}

// Copies a byte field of the receive buffer as text, appended to what `out`
// already holds: up to `length` bytes from `position`, stopping early at a
// zero byte, cut to outSize including the terminator. The field is bounded to
// the buffer first: position is clamped to 0..kReceiveBufferSize and length to
// 0..(kReceiveBufferSize - position). Control bytes (below 0x20) and DEL are
// copied as blanks, so no panel text can break a line or a profile key; bytes
// from 0x80 up are the panel's own characters and stay.
void AppendField(const char* buffer, int64_t position, int64_t length, char* out, size_t outSize) {
  if (position < 0) position = 0;
  if (position > kReceiveBufferSize) position = kReceiveBufferSize;
  if (length < 0) length = 0;
  if (length > kReceiveBufferSize - position) length = kReceiveBufferSize - position;
  size_t used = std::strlen(out);
  for (int64_t i = 0; i < length && used + 1 < outSize; ++i) {
    unsigned char c = ByteAt(buffer, static_cast<int>(position + i));
    if (c == 0) break;
    out[used++] = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
  }
  out[used] = '\0';
}

void CopyField(const char* buffer, int64_t position, int64_t length, char* out, size_t outSize) {
  out[0] = '\0';
  AppendField(buffer, position, length, out, outSize);
}

// The value of the leading decimal digits of `text`, 0 when there are none;
// saturates at the largest 32-bit value.
int32_t LeadingNumber(const char* text) {
  int64_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kInt32Max) return static_cast<int32_t>(kInt32Max);
  }
  return static_cast<int32_t>(value);
}

// The name of the first switch that drops the event class, or nullptr.
const char* DropRule(unsigned char eventClass) {
  const int lo = eventClass & 0x1F;
  const int hi = eventClass & 0xE0;
  const PluginConfig& c = g_config;
  const struct {
    int32_t on;
    bool applies;
    const char* name;
  } kRules[] = {
      {c.IgnoreRuhe, lo == 0x00, "IgnoreRuhe"},
      {c.IgnoreAlarm, lo == 0x01, "IgnoreAlarm"},
      {c.IgnoreMeldung, lo == 0x02, "IgnoreMeldung"},
      {c.IgnoreVoralarm, lo == 0x04, "IgnoreVoralarm"},
      {c.IgnoreStoerung, lo == 0x08, "IgnoreStoerung"},
      {c.IgnoreVoralarmOrganisation, lo == 0x10, "IgnoreVoralarmOrganisation"},
      {c.IgnoreInspektion, hi == 0x20, "IgnoreInspektion"},
      {c.IgnoreWartung, hi == 0x40, "IgnoreWartung"},
      {c.IgnoreRevision, hi == 0x80, "IgnoreRevision"},
  };
  for (const auto& rule : kRules)
    if (rule.on && rule.applies) return rule.name;
  return nullptr;
}

// The base alarm number plus the event-type offset.
int64_t BaseAlarmNumber(const EventRecord& record, unsigned char eventClass) {
  int64_t number = g_config.UseMGrpAsAlarmKey == 1
                       ? int64_t{LeadingNumber(record.GroupText)} + g_config.AddOffset
                       : int64_t{g_config.DefaultAlarmKey};
  if (g_config.AddOffsetForEventType) number += EventTypeOffset(eventClass);
  return number;
}

void FormatDisplayLine(EventRecord& record, const char* a, const char* b, const char* c) {
  FormatCut(record.DisplayLine, sizeof record.DisplayLine,
            "%02d.%02d %02d:%02d  Mgrp:%s Alr:%d Msg:%s/%s/%s", record.Time.day, record.Time.month,
            record.Time.hour, record.Time.minute, record.GroupText, record.AlarmNumber, a, b, c);
}

void DecodeType1(const char* buffer, EventRecord& record, unsigned char eventClass) {
  std::snprintf(record.GroupText, sizeof record.GroupText, "%x", ByteAt(buffer, kGroupByteOffset));
  CopyField(buffer, g_config.Pos1, g_config.Len1, record.Text1, sizeof record.Text1);
  CopyField(buffer, g_config.Pos2, g_config.Len2, record.Text2, sizeof record.Text2);
  CopyField(buffer, g_config.Pos3, g_config.Len3, record.Text3, sizeof record.Text3);
  record.AlarmNumber = Saturate(BaseAlarmNumber(record, eventClass));
  FormatCut(record.MessageText, sizeof record.MessageText, "%s%s%s", record.Text1, record.Text2,
            record.Text3);
  FormatDisplayLine(record, record.Text1, record.Text2, record.Text3);
}

// Type-2 sections follow each other from kFirstSectionOffset, each present
// only when its flag bit is set (events/telegram.h).
struct Sections {
  int a, b, d;  // offsets, -1 when absent
};

Sections LocateSections(unsigned char flags) {
  Sections s = {-1, -1, -1};
  int at = kFirstSectionOffset;
  if (flags & kSectionAFlag) s.a = at, at += kSectionASize;
  if (flags & kSectionBFlag) s.b = at, at += kSectionBSize;
  if (flags & kSectionCFlag) at += kSectionCSize;
  if (flags & kSectionDFlag) s.d = at;
  return s;
}

// Writes the address "<G>/<detector>" from the six bytes at PosM and returns G.
// PosM is clamped to 0..(kReceiveBufferSize - kAddressSize), so all six bytes
// lie inside the buffer.
int32_t DecodeAddress(const char* buffer, EventRecord& record) {
  int64_t posM = g_config.PosM;
  if (posM < 0) posM = 0;
  if (posM > kReceiveBufferSize - kAddressSize) posM = kReceiveBufferSize - kAddressSize;
  const int at = static_cast<int>(posM);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X", ByteAt(buffer, at), ByteAt(buffer, at + 1),
                ByteAt(buffer, at + 2), ByteAt(buffer, at + 3), ByteAt(buffer, at + 4));
  char* b = std::strchr(hex, 'B');
  if (b) *b = '\0';
  const int32_t group = LeadingNumber(hex);
  char detectorHex[4];
  std::snprintf(detectorHex, sizeof detectorHex, "%02X", ByteAt(buffer, at + 5));
  const int32_t detector = LeadingNumber(detectorHex);
  const char* format = g_config.LengthMeldungsNummerToAdd == 3   ? "%03d/%d"
                       : g_config.LengthMeldungsNummerToAdd == 4 ? "%04d/%d"
                                                                 : "%d/%d";
  std::snprintf(record.Address, sizeof record.Address, format, group, detector);
  return group;
}

// Type 2 shows no group: GroupText stays empty, so "Mgrp:" is empty and with
// UseMGrpAsAlarmKey the group number is 0. Its detector group G is in the
// address and reaches the alarm number through the detector-line filter.
void DecodeType2(const char* buffer, EventRecord& record, unsigned char eventClass) {
  const Sections s = LocateSections(ByteAt(buffer, kSectionFlagsOffset));
  if (s.b >= 0) {
    CopyField(buffer, s.b, kSectionBTextSize, record.Text1, sizeof record.Text1);
    CopyField(buffer, s.b + kSectionBTextSize, kSectionBTextSize, record.Text2,
              sizeof record.Text2);
  }
  if (s.a >= 0) AppendField(buffer, s.a, kSectionASize, record.Text4, sizeof record.Text4);
  if (s.d >= 0) AppendField(buffer, s.d, kSectionDSize, record.Text4, sizeof record.Text4);
  int64_t number = BaseAlarmNumber(record, eventClass);
  const int32_t group = DecodeAddress(buffer, record);
  if (g_config.UseMelderLineFilter) number += MelderFilterOffset(group);
  record.AlarmNumber = Saturate(number);
  FormatCut(record.MessageText, sizeof record.MessageText, "%s%s %s %s", record.Text2, record.Text1,
            record.Address, record.Text4);
  FormatDisplayLine(record, record.Text2, record.Text1, record.Address);
}

}  // namespace

int EventTypeOffset(unsigned char eventClass) {
  switch (eventClass) {
    case 0x00:
      return g_config.AddForRuhe;
    case 0x01:
      return g_config.AddForAlarm;
    case 0x02:
      return g_config.AddForMeldung;
    case 0x04:
      return g_config.AddForVoralarm;
    case 0x08:
      return g_config.AddForStoerung;
    case 0x10:
      return g_config.AddForOrganisation;
    case 0x20:
      return g_config.AddForInspektion;
    case 0x40:
      return g_config.AddForWartung;
    case 0x80:
      return g_config.AddForRevision;
    default:
      return 0;
  }
}

int MelderFilterOffset(int groupNumber) {
  CUserProfile profile(g_paths.IniPath, 0);
  if (!profile.OpenProfile()) return 0;
  long result = 0;
  for (int i = 1; i <= 9; ++i) {
    char key[32];
    long from = 0, to = 0;
    std::snprintf(key, sizeof key, "Filter%d_From", i);
    profile.ReadProfileInt("MelderFilter", key, 0, &from);
    if (from == 0) break;
    std::snprintf(key, sizeof key, "Filter%d_To", i);
    profile.ReadProfileInt("MelderFilter", key, 0, &to);
    if (from <= groupNumber && groupNumber <= to) {
      std::snprintf(key, sizeof key, "Filter%d_Offset", i);
      profile.ReadProfileInt("MelderFilter", key, 0, &result);
      break;
    }
  }
  profile.CloseProfile();
  return Saturate(result);
}

int ClassifyEventTelegram(const char* buffer, const char** dropRule) {
  if (dropRule) *dropRule = nullptr;
  if (ByteAt(buffer, kEventMarkOffset) != kEventMark ||
      ByteAt(buffer, kEventMark2Offset) != kEventMark2)
    return kTelegramNotEvent;
  if (ByteAt(buffer, kQualifierOffset) != 0) return kTelegramEvent;
  const char* rule = DropRule(ByteAt(buffer, kEventClassOffset));
  if (dropRule) *dropRule = rule;
  return rule ? kTelegramDropped : kTelegramEvent;
}

int DecodeEventTelegram(const char* buffer, EventRecord* record) {
  if (!buffer || !record) return 0;
  if (ClassifyEventTelegram(buffer, nullptr) != kTelegramEvent) return 0;
  DecodeKeptEvent(buffer, record);
  return 1;
}

void DecodeKeptEvent(const char* buffer, EventRecord* record) {
  const unsigned char eventClass = ByteAt(buffer, kEventClassOffset);
  std::memset(record, 0, sizeof *record);
  const qx::LocalTime now = qx::LocalNow();
  record->Time = EventTime{now.day, now.month, now.hour, now.minute};
  record->AlarmNumber = 0;
  record->Layout = g_config.ProtocolTyp;
  // Any other telegram type decodes nothing: empty texts, alarm number 0.
  if (record->Layout == 1) {
    DecodeType1(buffer, *record, eventClass);
  } else if (record->Layout == 2) {
    DecodeType2(buffer, *record, eventClass);
  }
}
