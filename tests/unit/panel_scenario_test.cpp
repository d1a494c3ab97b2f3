// The panel simulator's scenario parser: every kind of bad line is reported
// with its file and line, and good lines become the bytes a panel sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/panel/scenario.h"
#include "tools/panel/telegram.h"

namespace {

using qxpanel::Bytes;
using qxpanel::ParseScenario;
using qxpanel::Step;

// One row of the table below: a scenario text and the complete message it must produce. Messages
// are compared for equality, so a change of wording in the parser needs the same change here.
struct BadCase {
  const char* text;
  const char* error;  // the whole message, "FILE:LINE: what"
};

TEST(PanelScenario, EveryBadLineIsReportedWithFileLineAndReason) {
  const BadCase kCases[] = {
      // an unknown step name, after a comment and a blank line
      {"# start\n\nflood 3\n", "s.txt:3: unknown step \"flood\""},
      // durations need a unit
      {"wait 2\n", "s.txt:1: wait: not a duration: \"2\" (500ms, 2s, 1min)"},
      {"silence 0s\n", "s.txt:1: silence: the duration must be above 0"},
      {"wait\n", "s.txt:1: wait takes one duration, e.g. 2s or 500ms"},
      {"keepalive never\n", "s.txt:1: keepalive takes a duration (e.g. 1s) or off"},
      // fields of event telegrams
      {"event1 colour=red\n",
       "s.txt:1: event1: unknown field \"colour\" (fields: class, qualifier, group, text1, text2, "
       "text3)"},
      {"event1 class=1G\n", "s.txt:1: class is one hex byte, not \"1G\""},
      {"event1 text1=ABCDEFGHIJ\n", "s.txt:1: text1: 10 characters, the field holds 9"},
      {"event1 text1\n", "s.txt:1: event1: expected FIELD=VALUE, got \"text1\""},
      {"event1 group=01 group=02\n", "s.txt:1: event1: field \"group\" given twice"},
      {"event1 text1=\"FIRE\n", "s.txt:1: a double quote is not closed"},
      {"event2 address=00,00,01\n",
       "s.txt:1: address is six hex bytes (five of the group, one of the detector), not "
       "\"00,00,01\""},
      {"event2 text4a=HALL flags=02\n",
       "s.txt:1: text4a (section A) given, but flags 02 leave that section out"},
      {"event2 text4d=0123456789012345678901234567890123456789\n",
       "s.txt:1: text4d: 40 characters, the field holds 38"},
      // a layout that puts a text beyond what one frame can hold
      {"layout pos3=250\nevent1 text3=X\n",
       "s.txt:2: event1: the text fields of the layout reach beyond one frame"},
      {"layout pos1=-4\n", "s.txt:1: pos1 is a number 0-1023, not \"-4\""},
      // bytes
      {"raw 02 0\n", "s.txt:1: raw: an odd number of hex digits in \"02 0\""},
      {"frame\n", "s.txt:1: frame needs hex bytes"},
      {"dle 3F 3F\n", "s.txt:1: dle takes at most one hex byte"},
      {"enq 2\n", "s.txt:1: enq takes no arguments"},
      // expectations
      {"expect ack 2s\n", "s.txt:1: expect ack|enq|init within DURATION"},
      {"expect poll within 2s\n", "s.txt:1: expect: \"poll\" is none of ack, enq, init"},
      // generated steps
      {"storm lots\n", "s.txt:1: storm needs a count 1-100000 first"},
      {"storm 5 type=3\n", "s.txt:1: storm: type is 1 or 2, not \"3\""},
      {"garbage 4 seed=x\n", "s.txt:1: garbage: seed is a number, not \"x\""},
      // blocks: an unclosed repeat is reported at its own line
      {"enq\nrepeat 3\nenq\n", "s.txt:2: repeat without end"},
      // the end closes the inner block, so the outer one is left open
      {"repeat 2\nrepeat 2\nenq\nend\n", "s.txt:1: repeat without end"},
      {"enq\nend\n", "s.txt:2: end without repeat"},
      {"repeat 0\nend\n", "s.txt:1: repeat needs a count 1-1000000"},
  };
  // The checks are EXPECTs, so one failing row does not hide the rows after it; the streamed text
  // tells which row failed.
  for (const BadCase& c : kCases) {
    // Fresh for each row, so a message left by an earlier row cannot satisfy a later one.
    std::string error;
    EXPECT_FALSE(ParseScenario(c.text, "s.txt", &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(PanelScenario, EventsBecomeTelegramsWithTheFieldsAtTheirOffsets) {
  std::string error;
  auto steps = ParseScenario(
      "event1 class=08 qualifier=01 group=25 text1=\"FIRE 3\" # a comment\n"
      "layout posm=40\n"
      "event2 class=01 address=\"00 00 01 23 BB 07\" text1=ABC text2=DEF text4a=HALL\n",
      "s", &error);
  // ASSERT leaves the test on a failed parse, before the result is dereferenced, and shows the
  // parser's message.
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 2u);  // the layout line runs nothing

  const Bytes& t1 = (*steps)[0].bytes;
  EXPECT_EQ((*steps)[0].kind, Step::Kind::Frame);
  // Guards the fixed offsets and iterator ranges read below, the highest of which ends at 64.
  ASSERT_GT(t1.size(), 70u);
  EXPECT_EQ(t1[4], 0x03);
  EXPECT_EQ(t1[9], 0x11);
  EXPECT_EQ(t1[10], 0x08);
  EXPECT_EQ(t1[11], 0x01);
  EXPECT_EQ(t1[12], 0x25);
  EXPECT_EQ(std::string(t1.begin() + 58, t1.begin() + 64), "FIRE 3");
  EXPECT_TRUE(qxpanel::HasGoodCheckByte(t1));
  // The step keeps its source line with the quotes, but without the trailing comment and the blank
  // before it.
  EXPECT_EQ((*steps)[0].text, "event1 class=08 qualifier=01 group=25 text1=\"FIRE 3\"");

  const Bytes& t2 = (*steps)[1].bytes;
  ASSERT_GT(t2.size(), 58u + 20 + 27);
  EXPECT_EQ(t2[56], 0x03);  // sections A and B
  // The layout line with posm=40 applies to the event after it: the six address bytes fill offsets
  // 40 to 45.
  EXPECT_EQ(Bytes(t2.begin() + 40, t2.begin() + 46), (Bytes{0x00, 0x00, 0x01, 0x23, 0xBB, 0x07}));
  EXPECT_EQ(std::string(t2.begin() + 58, t2.begin() + 62), "HALL");
  // Section A takes 20 bytes from offset 58 even though HALL fills only four, so section B starts
  // at 78. Its text2 follows the nine bytes of text1, at 87.
  EXPECT_EQ(std::string(t2.begin() + 78, t2.begin() + 81), "ABC");
  EXPECT_EQ(std::string(t2.begin() + 87, t2.begin() + 90), "DEF");
}

TEST(PanelScenario, FlagsLayOutExactlyTheSectionsTheyName) {
  std::string error;
  // 0B is binary 1011: sections A, B and D are present and C is left out. Only B gets a text, so
  // the empty sections must still take their full width.
  auto steps = ParseScenario("event2 flags=0B text1=ABC\n", "s", &error);
  ASSERT_TRUE(steps) << error;
  const Bytes& t = (*steps)[0].bytes;
  EXPECT_EQ(t[56], 0x0B);
  // A (20, empty) then B from 78, then D (38): the frame reaches 58+20+27+38.
  EXPECT_EQ(std::string(t.begin() + 78, t.begin() + 81), "ABC");
  // 58 + 20 + 27 + 38 + 2 = 145 bytes; D directly follows B at 105, with no gap for the missing C.
  EXPECT_EQ(t.size(), 58u + 20 + 27 + 38 + 2);  // plus ETX and check byte
}

// The leading 02 alone makes the first raw line a Frame. A dle without an argument sends '?' after
// the 10, otherwise the given byte.
TEST(PanelScenario, RawBytesStartingWithStxAreAFrameOtherwisePlainBytes) {
  std::string error;
  auto steps = ParseScenario("raw 02 03 41 42 43\nraw 41 42\ndle\ndle 41\nenq\n", "s", &error);
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 5u);
  EXPECT_EQ((*steps)[0].kind, Step::Kind::Frame);
  EXPECT_EQ((*steps)[1].kind, Step::Kind::Send);
  EXPECT_EQ((*steps)[2].bytes, (Bytes{0x10, '?'}));
  EXPECT_EQ((*steps)[3].bytes, (Bytes{0x10, 0x41}));
  EXPECT_EQ((*steps)[4].bytes, (Bytes{0x05}));
}

// Blocks stay nested instead of being unrolled: unrolled, the outer block alone would give 3 * (1
// + 2) = 9 steps, whereas the list holds just the repeat and the say.
TEST(PanelScenario, RepeatBlocksNestAndKeepTheirCounts) {
  std::string error;
  auto steps = ParseScenario("repeat 3\n  enq\n  repeat 2\n    wait 10ms\n  end\nend\nsay done\n",
                             "s", &error);
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 2u);
  const Step& outer = (*steps)[0];
  EXPECT_EQ(outer.kind, Step::Kind::Repeat);
  EXPECT_EQ(outer.count, 3);
  ASSERT_EQ(outer.body.size(), 2u);
  EXPECT_EQ(outer.body[1].count, 2);
  EXPECT_EQ(outer.body[1].body[0].ms, 10);
  EXPECT_EQ((*steps)[1].text, "done");
}

// A storm parses to one step whose body holds the generated frames, so equal seeds can be compared
// byte for byte without running anything.
TEST(PanelScenario, AStormIsTheSameForTheSameSeedAndOtherwiseDiffers) {
  std::string error;
  auto a = ParseScenario("storm 20 type=2 seed=7 gap=5ms\n", "s", &error);
  auto b = ParseScenario("storm 20 type=2 seed=7 gap=5ms\n", "s", &error);
  auto c = ParseScenario("storm 20 type=2 seed=8 gap=5ms\n", "s", &error);
  ASSERT_TRUE(a && b && c) << error;
  const std::vector<Step>& storm = (*a)[0].body;
  ASSERT_EQ(storm.size(), 40u);  // 20 frames, each followed by its gap
  bool differs = false;
  for (size_t i = 0; i < storm.size(); ++i) {
    EXPECT_EQ(storm[i].bytes, (*b)[0].body[i].bytes);
    // One differing step is enough, since single frames of two seeds might coincide.
    differs = differs || storm[i].bytes != (*c)[0].body[i].bytes;
  }
  EXPECT_TRUE(differs);
  // Frames sit at the even indexes, each with its gap at the next odd one.
  for (size_t i = 0; i < storm.size(); i += 2) {
    EXPECT_EQ(storm[i].kind, Step::Kind::Frame);
    EXPECT_TRUE(qxpanel::HasGoodCheckByte(storm[i].bytes));
    EXPECT_EQ(storm[i + 1].ms, 5);
  }
}

// The excluded values are STX, ENQ and DLE. Evenly drawn bytes would contain about 2000 * 3 / 256
// = 23 of them, so a generator that let them through would hardly pass, and the fixed seed keeps
// the outcome repeatable.
TEST(PanelScenario, GarbageNeverHoldsABytethatStartsSomething) {
  std::string error;
  auto steps = ParseScenario("garbage 2000 seed=3\n", "s", &error);
  ASSERT_TRUE(steps) << error;
  const Bytes& noise = (*steps)[0].bytes;
  ASSERT_EQ(noise.size(), 2000u);
  for (uint8_t b : noise) {
    EXPECT_NE(b, 0x02);
    EXPECT_NE(b, 0x05);
    EXPECT_NE(b, 0x10);
  }
}

TEST(PanelScenario, CheckBytesFollowTheInitFrameRule) {
  // The plug-in's own InitFrame is the model: XOR of LEN up to the ETX.
  EXPECT_TRUE(qxpanel::HasGoodCheckByte(qxpanel::kInitFrame));
  // A copy, so the shared constant stays intact. Flipping one bit inside the summed range changes
  // the XOR by 40 hex, and the stored check byte no longer matches.
  Bytes damaged = qxpanel::kInitFrame;
  damaged[5] ^= 0x40;
  EXPECT_FALSE(qxpanel::HasGoodCheckByte(damaged));
  // Two bytes cannot hold STX, LEN, ETX and a check byte; such input must give false.
  EXPECT_FALSE(qxpanel::HasGoodCheckByte({0x02, 0x00}));
}

}  // namespace
