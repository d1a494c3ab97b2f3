// Event telegram decoding: which frames become events, the alarm number, the
// texts of both telegram layouts and the bounds that keep panel data and
// settings inside the receive buffer and the record's capacities.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/events_test_fixture.h"

namespace qxevents {
namespace {

using Settings = std::vector<std::pair<const char*, int32_t>>;

// Feeds crafted frames to the event decoder and compares the record, field by field, with exact
// values. Most tests are tables: a row alters frame bytes or settings, and its trace text names it
// when an expectation fails. Settings stay in force from one row to the next, so a loop sets again
// whatever its rows vary, or restores the defaults first. Tests that are not about the drop rules
// often build their frame with qualifier 1, which keeps those rules out of play. The detector-line
// tests also write a profile file before they ask for an offset.
void Apply(const Settings& settings) {
  for (const auto& s : settings) SetConfigKey(s.first, s.second);
}

// The drop-rule test switches all of these off before each row. A switch absent from this list
// would keep its earlier value and could drop a frame the row expects to be kept.
const char* const kIgnoreSwitches[] = {
    "IgnoreRuhe",       "IgnoreAlarm",    "IgnoreMeldung",
    "IgnoreVoralarm",   "IgnoreStoerung", "IgnoreVoralarmOrganisation",
    "IgnoreInspektion", "IgnoreWartung",  "IgnoreRevision"};

class EventDecoding : public EventsTest {};

// --- The worked examples ----------------------------------------------------

TEST_F(EventDecoding, Type1ExampleGivesGroupTextsAlarmNumberAndDisplayLine) {
  EventRecord r;
  ASSERT_TRUE(Decode(Type1Example(), r));
  EXPECT_EQ(r.Time.day, 18);
  EXPECT_EQ(r.Time.month, 10);
  EXPECT_EQ(r.Time.hour, 14);
  EXPECT_EQ(r.Time.minute, 5);
  EXPECT_STREQ(r.GroupText, "12");
  EXPECT_STREQ(r.Text1, "ABCDEFGHI");
  EXPECT_STREQ(r.Text2, "JKLMNOPQR");
  EXPECT_STREQ(r.Text3, "STUVWXYZ0");
  EXPECT_EQ(r.AlarmNumber, 8000);
  // MessageText joins the three texts with nothing between them, while DisplayLine separates them
  // with slashes.
  EXPECT_STREQ(r.MessageText, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0");
  EXPECT_STREQ(r.DisplayLine, "18.10 14:05  Mgrp:12 Alr:8000 Msg:ABCDEFGHI/JKLMNOPQR/STUVWXYZ0");
}

TEST_F(EventDecoding, Type2ExampleGivesFieldTwoBeforeFieldOneAndTheAddress) {
  SetConfigKey("ProtocolTyp", 2);
  EventRecord r;
  ASSERT_TRUE(Decode(Type2Example(), r));
  EXPECT_STREQ(r.Text1, "ABCDEFGHI");
  EXPECT_STREQ(r.Text2, "JKLMNOPQR");
  EXPECT_STREQ(r.Text3, "");
  EXPECT_STREQ(r.Address, "123/7");
  EXPECT_STREQ(r.Text4, kLocation);
  EXPECT_EQ(r.AlarmNumber, 8000);
  // Field two comes first and touches field one; blanks appear only before the address and before
  // the location.
  EXPECT_EQ(std::string(r.MessageText), std::string("JKLMNOPQRABCDEFGHI 123/7 ") + kLocation);
  // Type 2 has no group byte: the group text stays empty.
  EXPECT_STREQ(r.GroupText, "");
  // For type 2 the third place of the display line holds the address, and the location is left
  // out.
  EXPECT_STREQ(r.DisplayLine, "18.10 14:05  Mgrp: Alr:8000 Msg:JKLMNOPQR/ABCDEFGHI/123/7");
}

// --- Which frames are events --------------------------------------------------

TEST_F(EventDecoding, FramesWithoutBothEventMarksProduceNothingButAreAcknowledged) {
  struct Case {
    const char* what;
    int offset;
    unsigned value;
  } cases[] = {
      {"byte 9 is 0x12", 9, 0x12},
      {"byte 9 is 0", 9, 0x00},
      {"byte 4 is 0x02", 4, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only one byte of an otherwise valid event is changed, so that byte alone explains the
    // refusal.
    Frame frame = Type1Example().Byte(c.offset, c.value);
    EventRecord r;
    EXPECT_FALSE(Decode(frame, r));
    // The handler still returns 1 for a frame that the decoder refuses.
    EXPECT_EQ(HandleEventTelegram(frame.bytes, &sink_), 1);
  }
  // Checked after the loop, so none of the three frames may have left a status line, a command or
  // a log file.
  EXPECT_TRUE(sink_.Lines().empty());
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(LogFiles().empty());
}

TEST_F(EventDecoding, DropRulesLookAtTypeBitsAndServiceBitsOnlyWhenTheQualifierIsZero) {
  struct Case {
    const char* what;
    const char* onlySwitch;  // the one Ignore switch on; nullptr: none
    // The rows read this byte as two fields: the low five bits are the type, the high three the
    // service. Each field is compared as a whole, not bit by bit: 0x61 has service bits 0x60,
    // which contain both 0x20 and 0x40, yet it counts as neither inspection nor maintenance. 0x41
    // has type 0x01 and service 0x40, so either of two switches can drop it.
    unsigned eventClass;
    unsigned qualifier;
    bool kept;
  } cases[] = {
      {"0x21 with only IgnoreInspektion: service bits 0x20", "IgnoreInspektion", 0x21, 0, false},
      {"0x02 with qualifier 1 passes IgnoreMeldung", "IgnoreMeldung", 0x02, 1, true},
      {"0x02 with qualifier 0 is a dropped report", "IgnoreMeldung", 0x02, 0, false},
      {"quiescent state", "IgnoreRuhe", 0x00, 0, false},
      {"0x20 has type bits 0: quiescent too", "IgnoreRuhe", 0x20, 0, false},
      {"alarm", "IgnoreAlarm", 0x01, 0, false},
      {"0x41: alarm type bits under maintenance", "IgnoreAlarm", 0x41, 0, false},
      {"pre-alarm", "IgnoreVoralarm", 0x04, 0, false},
      {"fault", "IgnoreStoerung", 0x08, 0, false},
      {"0x03 is no single type: not a fault", "IgnoreStoerung", 0x03, 0, true},
      {"organisation", "IgnoreVoralarmOrganisation", 0x10, 0, false},
      {"maintenance", "IgnoreWartung", 0x41, 0, false},
      {"0x48: maintenance whatever the type bits", "IgnoreWartung", 0x48, 0, false},
      {"0x61 is service bits 0x60: not maintenance", "IgnoreWartung", 0x61, 0, true},
      {"0xC1 is service bits 0xC0: not maintenance", "IgnoreWartung", 0xC1, 0, true},
      {"0x3F: inspection whatever the type bits", "IgnoreInspektion", 0x3F, 0, false},
      {"0x61 is service bits 0x60: not inspection", "IgnoreInspektion", 0x61, 0, true},
      {"0xA1 is service bits 0xA0: not inspection", "IgnoreInspektion", 0xA1, 0, true},
      {"revision", "IgnoreRevision", 0x81, 0, false},
      {"0xA1 is service bits 0xA0: not revision", "IgnoreRevision", 0xA1, 0, true},
      {"nothing switched on keeps 0x21", nullptr, 0x21, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Some switches are on by default, and the previous row left its own on; clearing all nine
    // makes the row's switch the only one that can drop the frame.
    for (const char* name : kIgnoreSwitches) SetConfigKey(name, 0);
    if (c.onlySwitch) SetConfigKey(c.onlySwitch, 1);
    EventRecord r;
    EXPECT_EQ(Decode(EventFrame(c.eventClass, c.qualifier), r), c.kept);
  }
}

// What the configuration check, qxlog and the decoder are told of a frame.
TEST_F(EventDecoding, ClassifyNamesTheFirstSwitchThatDropsAnEventAndLeavesTheRestToDecoding) {
  struct Row {
    uint8_t eventClass, qualifier, mark9;
    int verdict;
    const char* rule;
  };
  // No switch is set here, so the verdicts rest on the default configuration. The row 0x41 has the
  // type bits of an alarm, which pass by default, and is dropped for its service bits alone.
  const Row kRows[] = {
      {0x01, 0x00, 0x11, kTelegramEvent, nullptr},             // alarms pass by default
      {0x08, 0x00, 0x11, kTelegramDropped, "IgnoreStoerung"},  // faults are dropped
      {0x08, 0x01, 0x11, kTelegramEvent, nullptr},             // ... but not with a qualifier
      {0x41, 0x00, 0x11, kTelegramDropped, "IgnoreWartung"},   // maintenance by its high bits
      {0x00, 0x00, 0x11, kTelegramDropped, "IgnoreRuhe"},
      {0x21, 0x00, 0x11, kTelegramDropped, "IgnoreInspektion"},
      {0x01, 0x00, 0x12, kTelegramNotEvent, nullptr},  // byte 9 is no event mark
  };
  for (const Row& row : kRows) {
    const Frame frame = EventFrame(row.eventClass, row.qualifier).Byte(9, row.mark9);
    // A marker that no row expects: rows with a nullptr rule pass only if the classifier
    // overwrites it, since EXPECT_STREQ tells a null pointer from any text.
    const char* rule = "unset";
    // The cast prints the class as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(ClassifyEventTelegram(frame.bytes, &rule), row.verdict) << int(row.eventClass);
    EXPECT_STREQ(rule, row.rule) << int(row.eventClass);
    EventRecord record;
    // The decoder must agree with the classifier: it returns 1 for the event verdict and 0 for
    // both others.
    EXPECT_EQ(DecodeEventTelegram(frame.bytes, &record), row.verdict == kTelegramEvent ? 1 : 0);
  }
}

TEST_F(EventDecoding, DefaultSwitchesKeepOnlyAlarms) {
  const unsigned kept[] = {0x01};
  // The last three values also carry the alarm type bit 0x01, so they show that a service switch
  // drops a frame even where alarms pass.
  const unsigned dropped[] = {0x00, 0x02, 0x04, 0x08, 0x10, 0x21, 0x41, 0x81};
  EventRecord r;
  for (unsigned c : kept) EXPECT_TRUE(Decode(EventFrame(c, 0), r)) << c;
  for (unsigned c : dropped) EXPECT_FALSE(Decode(EventFrame(c, 0), r)) << c;
}

// --- Alarm number -------------------------------------------------------------

TEST_F(EventDecoding, EventTypeOffsetComparesTheWholeByte) {
  // Keys and classes are paired by index, so both arrays must keep the same order.
  const char* const keys[] = {"AddForRuhe",       "AddForAlarm",    "AddForMeldung",
                              "AddForVoralarm",   "AddForStoerung", "AddForOrganisation",
                              "AddForInspektion", "AddForWartung",  "AddForRevision"};
  const unsigned classes[] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  // Each key gets its own value, 100 to 108, and all are set before the first check, so an offset
  // taken from the wrong key shows up.
  for (int i = 0; i < 9; ++i) SetConfigKey(keys[i], 100 + i);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(EventTypeOffset(static_cast<unsigned char>(classes[i])), 100 + i) << keys[i];
  // 0x21 combines 0x01 and 0x20, which both have an offset at this point, yet the result is 0: the
  // parts of a combined class are not looked up or added.
  for (unsigned other : {0x03u, 0x21u, 0x41u, 0x81u, 0xFFu})
    EXPECT_EQ(EventTypeOffset(static_cast<unsigned char>(other)), 0) << other;
}

TEST_F(EventDecoding, AlarmNumberFromBaseGroupAndEventTypeOffset) {
  struct Case {
    const char* what;
    unsigned eventClass;
    unsigned groupByte;
    Settings settings;
    // With the group as key, the byte's hex text is read as a decimal number and AddOffset is
    // added: 0x12 gives "12", then 12 + 7000 = 7012. The row with group 0x25 gives 25 + 100 + 3 =
    // 128. Otherwise DefaultAlarmKey is the base, as in 8000 + 50 = 8050.
    int32_t alarm;
    const char* groupText;
  };
  // clang-format off
  const Case cases[] = {
      {"defaults: DefaultAlarmKey", 0x01, 0x12, {}, 8000, "12"},
      {"group 0x12 as decimal 12 plus AddOffset", 0x01, 0x12, {{"UseMGrpAsAlarmKey", 1}}, 7012, "12"},
      {"group 0x07 without leading zero", 0x01, 0x07, {{"UseMGrpAsAlarmKey", 1}}, 7007, "7"},
      {"group 0xA3 has no leading digits: 0", 0x01, 0xA3, {{"UseMGrpAsAlarmKey", 1}}, 7000, "a3"},
      {"UseMGrpAsAlarmKey must equal 1", 0x01, 0x12, {{"UseMGrpAsAlarmKey", 2}}, 8000, "12"},
      {"event-type offset for 0x01", 0x01, 0x12, {{"AddOffsetForEventType", 1}, {"AddForAlarm", 50}}, 8050, "12"},
      {"0x21 is none of the exact values: offset 0", 0x21, 0x12, {{"AddOffsetForEventType", 1}, {"AddForAlarm", 50}, {"AddForInspektion", 60}}, 8000, "12"},
      {"offsets unused while AddOffsetForEventType is off", 0x01, 0x12, {{"AddForAlarm", 50}}, 8000, "12"},
      {"group and offset together", 0x01, 0x25, {{"UseMGrpAsAlarmKey", 1}, {"AddOffset", 100}, {"AddOffsetForEventType", 1}, {"AddForAlarm", 3}}, 128, "25"},
      {"a sum beyond 32 bits saturates", 0x01, 0x12, {{"DefaultAlarmKey", INT32_MAX}, {"AddOffsetForEventType", 1}, {"AddForAlarm", 5}}, INT32_MAX, "12"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows set different keys, so the defaults must come back first; otherwise AddForAlarm or
    // UseMGrpAsAlarmKey from an earlier row would change the sum.
    DefaultConfig();
    Apply(c.settings);
    EventRecord r;
    // Qualifier 1: no drop rule interferes.
    ASSERT_TRUE(Decode(EventFrame(c.eventClass, 1).Byte(12, c.groupByte), r));
    EXPECT_EQ(r.AlarmNumber, c.alarm);
    EXPECT_STREQ(r.GroupText, c.groupText);
    // The blank after the number is part of the search, so an expected 800 would not be found in
    // "Alr:8000".
    EXPECT_NE(
        std::string(r.DisplayLine)
            .find(std::string("Mgrp:") + c.groupText + " Alr:" + std::to_string(c.alarm) + " "),
        std::string::npos)
        << r.DisplayLine;
  }
}

// --- Type 2 ---------------------------------------------------------------------

TEST_F(EventDecoding, Type2SectionsFollowEachOtherAsTheFlagByteSays) {
  struct Case {
    const char* what;
    unsigned flags;
    // Present sections are packed from byte 58 in the order A, B, C, D, with lengths 20, 27, 6 and
    // 38. Flags 0x0B give A at 58, B at 58 + 20 = 78 and D at 78 + 27 = 105; with C as well, D
    // moves 6 further to 111. C has no field here because it shows only in where D lands.
    int a, b, d;  // expected offsets, -1: absent
  } cases[] = {
      {"no sections", 0x00, -1, -1, -1},
      {"A only", 0x01, 58, -1, -1},
      {"B only at 58", 0x02, -1, 58, -1},
      {"A and B: B at 78", 0x03, 58, 78, -1},
      {"C and D: D behind the 6 bytes of C", 0x0C, -1, -1, 64},
      {"0x0B: A, B, D: B at 78, D at 105", 0x0B, 58, 78, 105},
      {"all four: D at 111", 0x0F, 58, 78, 111},
      {"B and D: D at 85", 0x0A, -1, 58, 85},
      {"D only at 58", 0x08, -1, -1, 58},
  };
  const std::string aText = "Location text 20 ch.";                    // 20 bytes
  const std::string dText = "Second part of text four, 38 bytes lon";  // 38 bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetConfigKey("ProtocolTyp", 2);
    Frame f = EventFrame(0x01, 1).Byte(56, c.flags);
    // This must come before the sections are written, as they overwrite it. It covers bytes 58 to
    // 177, beyond the end of D at its furthest position, so a wrong offset brings a # into a text.
    f.Text(58, std::string(120, '#'));  // what an absent section must not show
    if (c.a >= 0) f.Text(c.a, aText);
    // These are the 27 bytes of B: nine for Text1, nine for Text2 and nine that no checked text
    // may contain.
    if (c.b >= 0) f.Text(c.b, "FIELDONE.FIELDTWO.notused..");
    if (c.d >= 0) f.Text(c.d, dText);
    EventRecord r;
    ASSERT_TRUE(Decode(f, r));
    EXPECT_STREQ(r.Text1, c.b >= 0 ? "FIELDONE." : "");
    EXPECT_STREQ(r.Text2, c.b >= 0 ? "FIELDTWO." : "");
    // Text4 joins A and D directly, whichever of them are present; B and C add nothing to it.
    EXPECT_EQ(std::string(r.Text4), (c.a >= 0 ? aText : "") + (c.d >= 0 ? dText : ""));
  }
}

TEST_F(EventDecoding, AddressIsTheHexTextCutAtTheFirstBAndTheDetectorByte) {
  struct Case {
    const char* what;
    // The first five bytes are written as ten hex digits, cut at the first B and read as a decimal
    // number; the sixth is the detector. In the example 00 00 01 23 BB gives "00000123", so 123,
    // and 07 gives 7: "123/7". A letter ends the number: "000A12" gives 0, and detector 1A gives
    // 1.
    std::vector<unsigned> bytes;  // the six bytes at PosM
    // Only 3 and 4 fill the group with zeros, and they never shorten it: 5 becomes "005" with 3,
    // while 1234 stays whole. With 0 or 5 the number is written without filling.
    int32_t digits;               // LengthMeldungsNummerToAdd
    const char* address;
  } cases[] = {
      {"example", {0x00, 0x00, 0x01, 0x23, 0xBB, 0x07}, 0, "123/7"},
      {"zero-filled to four digits", {0x00, 0x00, 0x01, 0x23, 0xBB, 0x07}, 4, "0123/7"},
      {"three digits", {0x00, 0x00, 0x00, 0x05, 0xBB, 0x12}, 3, "005/12"},
      {"wider than three digits stays whole", {0x00, 0x00, 0x12, 0x34, 0xBB, 0x01}, 3, "1234/1"},
      {"other lengths write it plainly", {0x00, 0x00, 0x00, 0x05, 0xBB, 0x01}, 5, "5/1"},
      {"all B: cut to nothing, group 0", {0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0x05}, 0, "0/5"},
      {"no B: all ten digits", {0x12, 0x34, 0x56, 0x78, 0x90, 0x99}, 0, "1234567890/99"},
      {"ten digits beyond 32 bits saturate",
       {0x99, 0x99, 0x99, 0x99, 0x99, 0x01},
       0,
       "2147483647/1"},
      {"a letter other than B ends the digits", {0x00, 0x0A, 0x12, 0xBB, 0xBB, 0x1A}, 0, "0/1"},
      {"detector A1 has no leading digit", {0x00, 0x00, 0x00, 0x42, 0xBB, 0xA1}, 0, "42/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetConfigKey("ProtocolTyp", 2);
    // Set for every row, 0 included, so the width of the row before does not carry over.
    SetConfigKey("LengthMeldungsNummerToAdd", c.digits);
    EventRecord r;
    ASSERT_TRUE(Decode(EventFrame(0x01, 1).Bytes(30, c.bytes), r));
    EXPECT_STREQ(r.Address, c.address);
  }
}

TEST_F(EventDecoding, PosMMovesTheAddress) {
  SetConfigKey("ProtocolTyp", 2);
  SetConfigKey("PosM", 40);
  EventRecord r;
  // The six bytes are placed at 40 to match PosM, not at 30 where the other address tests put
  // them.
  ASSERT_TRUE(Decode(EventFrame(0x01, 1).Bytes(40, {0x00, 0x00, 0x00, 0x77, 0xBB, 0x03}), r));
  EXPECT_STREQ(r.Address, "77/3");
}

// --- Detector-line filter -------------------------------------------------------

class DetectorLineFilter : public EventsTest {
 protected:
  // Replaces the whole profile, so no filter of an earlier row remains. The section heading is
  // added here; callers pass only its keys.
  void Profile(const std::string& filters) {
    qxtest::WriteFile(dir_.File("QXPANELLINK.INI"), "[MelderFilter]\n" + filters);
  }
};

TEST_F(DetectorLineFilter, FirstRangeHoldingTheGroupGivesItsOffset) {
  Profile(
      "Filter1_From=100\nFilter1_To=199\nFilter1_Offset=10\n"
      "Filter2_From=150\nFilter2_To=300\nFilter2_Offset=20\n");
  struct Case {
    // The groups lie on and just outside the limits, which shows that From and To both belong to
    // the range: 100, 199 and 300 match, 99 and 301 don't.
    int group, offset;
  } cases[] = {
      {99, 0},   {100, 10}, {150, 10} /* both ranges: the first wins */, {199, 10}, {200, 20},
      {300, 20}, {301, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MelderFilterOffset(c.group), c.offset) << c.group;
}

TEST_F(DetectorLineFilter, TheListEndsAtTheFirstMissingOrZeroFrom) {
  struct Case {
    const char* what;
    std::string filters;
    // In the first two rows a later filter would hold the group: 50 lies in Filter2 and 7 in
    // Filter3. Offset 0 therefore shows that reading stopped before them.
    int group, offset;
  } cases[] = {
      {"Filter1_From 0 never matches",
       "Filter1_From=0\nFilter1_To=999\nFilter1_Offset=5\n"
       "Filter2_From=1\nFilter2_To=999\nFilter2_Offset=6\n",
       50, 0},
      {"a gap ends the list",
       "Filter1_From=1\nFilter1_To=5\nFilter1_Offset=5\n"
       "Filter3_From=6\nFilter3_To=10\nFilter3_Offset=6\n",
       7, 0},
      {"a missing offset is 0", "Filter1_From=1\nFilter1_To=5\n", 3, 0},
      {"no section at all", "", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Profile(c.filters);
    EXPECT_EQ(MelderFilterOffset(c.group), c.offset);
  }
}

TEST_F(DetectorLineFilter, AtMostNineFiltersAreRead) {
  std::string filters;
  for (int i = 1; i <= 10; ++i) {
    // Filter i covers the groups i * 100 to i * 100 + 9 and has offset i, so the result names the
    // filter that matched.
    const int from = i * 100;
    filters += "Filter" + std::to_string(i) + "_From=" + std::to_string(from) + "\n";
    filters += "Filter" + std::to_string(i) + "_To=" + std::to_string(from + 9) + "\n";
    filters += "Filter" + std::to_string(i) + "_Offset=" + std::to_string(i) + "\n";
  }
  Profile(filters);
  // Group 905 lies in the ninth filter. Group 1005 lies in the tenth, which is well formed but not
  // read.
  EXPECT_EQ(MelderFilterOffset(905), 9);
  EXPECT_EQ(MelderFilterOffset(1005), 0);
}

TEST_F(DetectorLineFilter, Type2AddsTheOffsetOfTheAddressGroupWhenSwitchedOn) {
  Profile("Filter1_From=100\nFilter1_To=199\nFilter1_Offset=10\n");
  SetConfigKey("ProtocolTyp", 2);
  EventRecord r;
  // Group 123 already lies within the filter's range, but the switch is still off, so the number
  // stays at the default.
  ASSERT_TRUE(Decode(Type2Example(), r));
  EXPECT_EQ(r.AlarmNumber, 8000);
  SetConfigKey("UseMelderLineFilter", 1);
  ASSERT_TRUE(Decode(Type2Example(), r));
  EXPECT_EQ(r.AlarmNumber, 8010);  // group 123
  SetConfigKey("ProtocolTyp", 1);  // type 1 has no address and no filter
  ASSERT_TRUE(Decode(Type2Example(), r));
  EXPECT_EQ(r.AlarmNumber, 8000);
}

// --- Other telegram types ---------------------------------------------------------

TEST_F(EventDecoding, OtherProtocolTypesDecodeNothing) {
  for (int32_t type : {0, 3, -1}) {
    SCOPED_TRACE(type);
    SetConfigKey("ProtocolTyp", type);
    // An event-type offset is switched on, so an alarm number of 0 shows that not even this offset
    // is applied for an unknown type.
    SetConfigKey("AddOffsetForEventType", 1);
    SetConfigKey("AddForAlarm", 50);
    EventRecord r;
    // Decoding still succeeds, because the event marks and not the telegram type decide what is an
    // event. Byte 12 holds a group that type 1 would show as "12", so the empty group text below
    // means something.
    ASSERT_TRUE(Decode(Type2Example().Byte(12, 0x12), r));
    EXPECT_EQ(r.AlarmNumber, 0);
    // The time is filled in whatever the telegram type.
    EXPECT_EQ(r.Time.hour, 14);
    for (const char* text :
         {r.GroupText, r.Text1, r.Text2, r.Text3, r.Address, r.Text4, r.MessageText, r.DisplayLine})
      EXPECT_STREQ(text, "");
  }
}

// --- Panel bytes and settings that must not break anything ----------------------

TEST_F(EventDecoding, ControlBytesInPanelTextsBecomeBlanksAndHighBytesStay) {
  // Text 1: LF, CR, TAB, DEL and SOH among letters; 0x80 and 0xE4 are the
  // panel's own characters. Text 2 ends at its zero byte.
  Frame f = Type1Example()
                .Bytes(58, {'A', '\n', 'B', '\r', '\t', 0x7F, 0x80, 0xE4, 0x01})
                .Bytes(67, {'J', 'K', 0x00, 'L', 'M', 'N', 'O', 'P', 'Q'});
  EventRecord r;
  ASSERT_TRUE(Decode(f, r));
  // Each control byte becomes exactly one blank, so the nine bytes stay nine characters: LF, then
  // CR, TAB and DEL in a row, and SOH at the end.
  EXPECT_STREQ(r.Text1, "A B   \x80\xE4 ");
  EXPECT_STREQ(r.Text2, "JK");
  // The text that ended at its zero byte is not padded, so Text3 follows JK directly.
  EXPECT_STREQ(r.MessageText, "A B   \x80\xE4 JKSTUVWXYZ0");

  SetConfigKey("ProtocolTyp", 2);
  // The first text fills the 20 bytes of section A and the second the two nine-byte fields of B.
  // CR and LF are replaced one by one, which leaves two blanks after "Line one".
  Frame g = Type2Example().Text(58, "Line one\r\nLine two\n.").Text(78, "ABC\nEFGHIJKL\rNOPQR");
  ASSERT_TRUE(Decode(g, r));
  EXPECT_STREQ(r.Text4, "Line one  Line two .");
  EXPECT_STREQ(r.Text1, "ABC EFGHI");
  EXPECT_STREQ(r.Text2, "JKL NOPQR");
  EXPECT_EQ(std::string(r.MessageText).find_first_of("\r\n"), std::string::npos);
}

// Pos and Len are clamped to the 1,024-byte buffer (Pos to 0..1024, Len to
// 0..1024-Pos) before the text's capacity of 127 cuts it.
TEST_F(EventDecoding, PositionsAndLengthsOutsideTheBufferAreBounded) {
  struct Case {
    const char* what;
    // The rows at the 32-bit limits are there because pos + len would not fit an int32_t; the
    // bounds must hold without relying on that sum.
    int32_t pos, len;
    // Position -100 becomes 0, where the frame starts 02 60 00: a blank, a backquote, then the
    // zero byte that ends the text. Position 1020 leaves room for 1024 - 1020 = 4 bytes, hence
    // "WXYZ".
    const char* expected;
  } cases[] = {
      {"negative position reads from 0 (STX as a blank, then 0x60)", -100, 9, " `"},
      {"length past the end stops at byte 1023", 1020, 100, "WXYZ"},
      {"position past the end is empty", 5000, 9, ""},
      {"largest position and length", INT32_MAX, INT32_MAX, ""},
      {"negative length is empty", 58, -1, ""},
      {"most negative position and length", INT32_MIN, INT32_MIN, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetConfigKey("Pos1", c.pos);
    SetConfigKey("Len1", c.len);
    EventRecord r;
    ASSERT_TRUE(Decode(Type1Example().Text(1020, "WXYZ"), r));
    EXPECT_STREQ(r.Text1, c.expected);
  }
}

TEST_F(EventDecoding, LongFieldsAreCutToEveryCapacity) {
  for (const char* key : {"Pos1", "Pos2", "Pos3"}) SetConfigKey(key, 100);
  for (const char* key : {"Len1", "Len2", "Len3"}) SetConfigKey(key, INT32_MAX);
  EventRecord r;
  // The 924 characters fill the buffer from byte 100 to its last byte, 1023, so the oversized
  // lengths meet no zero byte before the end.
  ASSERT_TRUE(Decode(Type1Example().Text(100, std::string(924, 'x')), r));
  EXPECT_EQ(std::string(r.Text1), std::string(127, 'x'));
  // The three texts make 3 * 127 = 381 characters, and MessageText keeps the first 255.
  EXPECT_EQ(std::string(r.MessageText), std::string(255, 'x'));
  const std::string prefix = "18.10 14:05  Mgrp:12 Alr:8000 Msg:";
  const std::string x127(127, 'x');
  // The prefix has 34 characters, so the line comes to 34 + 381 + 2 slashes = 417 and fits within
  // 511; the texts in it are already cut to 127.
  EXPECT_EQ(std::string(r.DisplayLine), (prefix + x127 + "/" + x127 + "/" + x127).substr(0, 511));
}

// PosM is clamped to 0..1018, so its six bytes stay inside the buffer.
TEST_F(EventDecoding, PosMOutsideTheBufferIsBounded) {
  SetConfigKey("ProtocolTyp", 2);
  struct Case {
    const char* what;
    int32_t posM;
    // From position 0 the digits are "0260000003", which contain no B and read as 260000003; the
    // sixth byte, 00, gives detector 0. The other rows all end at position 1018, where
    // "00000456BB" gives 456 and 09 gives 9.
    const char* address;
  } cases[] = {
      // Bytes 0..5 of the frame: 02 60 00 00 03 00.
      {"negative: the first six bytes", -7, "260000003/0"},
      {"past the end: the last six bytes", 99999, "456/9"},
      {"largest value", INT32_MAX, "456/9"},
      {"1018 itself", 1018, "456/9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetConfigKey("PosM", c.posM);
    EventRecord r;
    ASSERT_TRUE(Decode(EventFrame(0x01, 1).Bytes(1018, {0x00, 0x00, 0x04, 0x56, 0xBB, 0x09}), r));
    EXPECT_STREQ(r.Address, c.address);
  }
}

TEST_F(EventDecoding, FullType2SectionsFitTheMessageText) {
  SetConfigKey("ProtocolTyp", 2);
  SetConfigKey("LengthMeldungsNummerToAdd", 4);
  // All four sections are present and filled: 20 + 27 + 6 + 38 = 91 bytes from position 58. The
  // address bytes give the longest group, which saturates at 2147483647.
  Frame f = EventFrame(0x01, 1)
                .Byte(56, 0x0F)
                .Bytes(30, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99})
                .Text(58, std::string(91, 'z'));
  EventRecord r;
  ASSERT_TRUE(Decode(f, r));
  // A and D give 20 + 38 = 58 characters.
  EXPECT_EQ(std::string(r.Text4), std::string(58, 'z'));
  // The 18 characters of fields two and one, the 13 of the address, 58 of Text4 and two blanks
  // make 91, so nothing is cut.
  EXPECT_EQ(std::string(r.MessageText),
            std::string(18, 'z') + " 2147483647/99 " + std::string(58, 'z'));
}

}  // namespace
}  // namespace qxevents
