// The traffic-log decoder: every kind of log entry is recognised, frames are
// explained by the plug-in's own decoder with a profile's settings (event,
// drop rule, no event), bad check bytes are flagged, and the watchdog's alarm
// lines are set against the panel's signs of life.
#include <gtest/gtest.h>

#include <string>

#include "events/decoder.h"
#include "plugin/config.h"
#include "tests/support/test_support.h"
#include "tools/panel/telegram.h"
#include "tools/qxlog/log_explain.h"

namespace {

using qxlog::LogEntry;
using qxpanel::Bytes;

// A frame as the plug-in logs it: "%02X " per byte, then a line feed.
std::string Dump(const Bytes& bytes) {
  std::string line;
  // Two digits, the blank and the closing NUL fill the four chars exactly.
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X ", b);
    line += hex;
  }
  return line + "\n";
}

// An alarm telegram of 87 bytes. With the default settings it passes as an event with alarm number
// 8000. Several tests rely on its layout: the mark in byte 9 and the first text from offset 58 on.
Bytes Fire() {
  qxpanel::Type1Event e;
  e.eventClass = 0x01;
  e.group = 0x12;
  e.text1 = "FIRE";
  e.text2 = "HALL 3";
  return qxpanel::EventTelegram(e);
}

// A fault telegram with group 31 and no second text. The default settings drop it through
// IgnoreStoerung, so a test that wants it as an event has to load a profile with IgnoreStoerung=0.
Bytes Fault() {
  qxpanel::Type1Event e;
  e.eventClass = 0x08;
  e.group = 0x31;
  e.text1 = "FAULT";
  return qxpanel::EventTelegram(e);
}

TEST(QxlogReader, RecognisesEveryKindOfEntryAlsoWithWin32LineEnds) {
  std::string log = "DATL: 5\nRead chars 7\n" + Dump(qxpanel::Frame({0x41, 0x42, 0x43})) +
                    "Sending ACK\n\x05\nENQ Received\n?\r\nDLE Received\r\nNo STX: z\n"
                    "\n22.12 18:09 Error no watchdog received\n\nsomething else\n";
  std::vector<LogEntry> entries = qxlog::ParseTrafficLog(log);
  using K = LogEntry::Kind;
  const K kinds[] = {K::Debug,         K::Debug,    K::Frame, K::Debug, K::Enq,
                     K::Debug,         K::DleQuery, K::Debug, K::Debug, K::Blank,
                     K::WatchdogAlarm, K::Blank,    K::Other};
  // Has to stop the test on a mismatch, since the loop below indexes kinds by the number of
  // entries.
  ASSERT_EQ(entries.size(), std::size(kinds));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, kinds[i]) << "line " << i + 1;
    // Line numbers count from 1 and include blank and debug lines, so they match what an editor
    // shows for the log.
    EXPECT_EQ(entries[i].line, static_cast<int>(i + 1));
  }
  // The parsed bytes must be the whole frame, framing and check byte included: 02 05 41 42 43 03
  // 46.
  EXPECT_EQ(entries[2].bytes, qxpanel::Frame({0x41, 0x42, 0x43}));
  // The alarm line gives the day before the month: 22.12 is 22 December.
  EXPECT_EQ(entries[10].day, 22);
  EXPECT_EQ(entries[10].month, 12);
  EXPECT_EQ(entries[10].hour, 18);
  EXPECT_EQ(entries[10].minute, 9);
  // A dump with a lower-case digit or without its blanks is not a frame.
  EXPECT_EQ(qxlog::ParseTrafficLog("02 0c \n")[0].kind, K::Other);
  EXPECT_EQ(qxlog::ParseTrafficLog("020C\n")[0].kind, K::Other);
}

TEST(QxlogReader, FlagsAFrameWhoseCheckByteIsNotTheXorFromLenOn) {
  // ExplainFrame takes no settings of its own but works with those loaded last, so each test that
  // explains frames loads what it needs first. An empty path stands for the defaults.
  ASSERT_TRUE(qxlog::LoadSettings("", nullptr));
  Bytes good = Fire();
  qxlog::FrameExplanation e = qxlog::ExplainFrame(good);
  EXPECT_TRUE(e.checkByteOk);
  // The announced length is LEN plus 2. Here LEN is 85, which gives the 87 bytes that are there.
  EXPECT_EQ(e.announced, e.length);

  // One bit flipped in a text (FIRE becomes FIVE): the plug-in still decodes
  // it, the check byte tells.
  Bytes damaged = good;
  // Offset 60 is the third letter of the first text: R is 52 hex, and 52 xor 04 is 56, the letter
  // V.
  damaged[60] ^= 0x04;
  e = qxlog::ExplainFrame(damaged);
  EXPECT_FALSE(e.checkByteOk);
  EXPECT_EQ(e.checkByte, good.back());
  // In an xor sum, a bit flipped in one covered byte flips the same bit of the result. The frame
  // still carries the old check byte, so the expected one differs from it by exactly 04.
  EXPECT_EQ(e.expectedCheckByte, good.back() ^ 0x04);
  EXPECT_EQ(e.verdict, kTelegramEvent);

  // The good frame comes first, so that its entry shows what is printed when there is nothing to
  // complain about.
  std::string text = qxlog::ExplainLog(qxlog::ParseTrafficLog(Dump(good) + Dump(damaged)), {});
  EXPECT_EQ(text.find("line 1     frame, 87 bytes: event (alarm), alarm number 8000\n"
                      "           texts \"FIRE\" \"HALL 3\" \"\"\n"
                      "           shown    Mgrp:12 Alr:8000 Msg:FIRE/HALL 3/\n"
                      "line 2 "),
            0u)
      << text;
  EXPECT_NE(text.find("line 2     frame, 87 bytes: event (alarm), alarm number 8000\n"
                      "           texts \"FIVE\" \"HALL 3\" \"\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("check byte " + qxpanel::ToHex({good.back()}) + ", expected " +
                      qxpanel::ToHex({static_cast<uint8_t>(good.back() ^ 0x04)}) +
                      ": suspect line noise"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1 suspect line noise"), std::string::npos) << text;
}

TEST(QxlogReader, ExplainsDropRulesAndFramesThatAreNoEventWithTheProfilesSettings) {
  qxtest::ScratchDir dir;
  // Turns the defaults round: alarms are dropped and faults pass. The alarm number now comes from
  // the group plus AddOffset.
  const std::string profile =
      "[Config]\nUseMGrpAsAlarmKey=1\nAddOffset=7000\nIgnoreStoerung=0\nIgnoreAlarm=1\n";
  qxtest::WriteFile(dir.File("QX.INI"), profile);
  std::string error;
  ASSERT_TRUE(qxlog::LoadSettings(dir.File("QX.INI"), &error)) << error;
  EXPECT_EQ(qxtest::ReadFile(dir.File("QX.INI")), profile);  // read, never written

  // Only the event mark in byte 9 is changed, so the header is otherwise that of an alarm, and the
  // verdict must come from the mark and not from IgnoreAlarm.
  Bytes noMark9 = Fire();
  noMark9[9] = 0x12;
  Bytes shortFrame = Fire();
  // Forty bytes still hold the header bytes 4 and 9 to 11, so the short frame is classified like
  // the full one and dropped as an alarm.
  shortFrame.resize(40);  // LEN announces 87 bytes
  // The frame without content has just 4 bytes. Its byte 4 lies past the end and is reported as
  // 00, not taken from whatever was in memory.
  std::string log =
      Dump(Fire()) + Dump(Fault()) + Dump(noMark9) + Dump(qxpanel::Frame({})) + Dump(shortFrame);
  qxlog::LogSummary summary;
  std::string text = qxlog::ExplainLog(qxlog::ParseTrafficLog(log), {}, &summary);
  EXPECT_NE(text.find("line 1     frame, 87 bytes: dropped by IgnoreAlarm=1 (alarm, qualifier 00)"),
            std::string::npos)
      << text;
  // The group byte 31 hex counts by its digits: 7000 + 31 = 7031. Taken as a binary number it
  // would be 49 and give 7049.
  EXPECT_NE(text.find("line 2     frame, 87 bytes: event (fault), alarm number 7031"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("line 3     frame, 87 bytes: no event telegram: byte 9 is 12, not 11"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("line 4     frame, 4 bytes: no event telegram: byte 4 is 00 (beyond the "
                      "frame), not 03"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("cut short: LEN 85 announces 87 bytes, 40 arrived"), std::string::npos)
      << text;
  // Each frame falls under one verdict: 1 event + 2 dropped + 2 that are no event = 5. The short
  // frame is counted a second time in shortFrames, which is no verdict.
  EXPECT_EQ(summary.frames, 5);
  EXPECT_EQ(summary.events, 1);
  EXPECT_EQ(summary.dropped, 2);  // the alarm, and the short copy of it
  EXPECT_EQ(summary.notEvents, 2);
  EXPECT_EQ(summary.shortFrames, 1);
  // A path that is named but missing is a failure, unlike the empty path, which means the
  // defaults.
  EXPECT_EQ(qxlog::LoadSettings(dir.File("MISSING.INI"), &error), false);
}

TEST(QxlogReader, SetsWatchdogAlarmsAgainstTheLastSignOfLife) {
  ASSERT_TRUE(qxlog::LoadSettings("", nullptr));
  std::string log = "\x05\n" + Dump(Fire()) + "?\n" + Dump(Fire()) + Dump(Fire()) +
                    "\n22.12 18:09 Error no watchdog received\n\n";
  qxlog::LogSummary summary;
  std::string text = qxlog::ExplainLog(qxlog::ParseTrafficLog(log), {}, &summary);
  // The default Timeout of 15 gives 15 x 120 = 1800 s.
  EXPECT_NE(text.find("watchdog alarm at 22.12 18:09: the panel had been silent for more than "
                      "Timeout x 120 = 1800 s\n"
                      "           last sign of life before it: line 3, then 2 frames (frames do "
                      "not reload the watchdog)"),
            std::string::npos)
      << text;
  EXPECT_EQ(summary.enq, 1);
  EXPECT_EQ(summary.dle, 1);
  EXPECT_EQ(summary.alarms, 1);
}

// The limit qxlog states is the plug-in's: Timeout x 120 without overflow,
// clamped to the countdown's 32-bit range.
TEST(QxlogReader, StatesTheWatchdogsLimitAsThePlugInComputesItForAnyTimeout) {
  // The limits are kept as text because they are looked up in the report as printed. 17895697 x
  // 120 = 2147483640 is 7 below the 32-bit maximum; one more would give 2147483760 and is clamped.
  // -30000000 x 120 is clamped at the lower end.
  const struct {
    const char* timeout;
    const char* seconds;
  } rows[] = {
      {"15", "1800"},
      {"0", "0"},
      {"17895697", "2147483640"},  // the largest product that fits
      {"17895698", "2147483647"},  // past it: clamped
      {"30000000", "2147483647"},
      {"-30000000", "-2147483648"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.timeout);
    qxtest::ScratchDir dir;
    qxtest::WriteFile(dir.File("QX.INI"), std::string("[WatchDog]\nTimeout=") + row.timeout + "\n");
    std::string error;
    ASSERT_TRUE(qxlog::LoadSettings(dir.File("QX.INI"), &error)) << error;
    // One ENQ and one alarm are enough to bring out both sentences that name the limit.
    std::string log = "\x05\n\n22.12 18:09 Error no watchdog received\n\n";
    std::string text = qxlog::ExplainLog(qxlog::ParseTrafficLog(log), {}, nullptr);
    EXPECT_NE(text.find(std::string("Timeout x 120 = ") + row.seconds + " s\n"), std::string::npos)
        << text;
    // The limit is stated a second time in other words, and both places must give the same clamped
    // number.
    EXPECT_NE(text.find(std::string("with Timeout ") + row.timeout + " the watchdog fires " +
                        row.seconds + " s after"),
              std::string::npos)
        << text;
  }
}

TEST(QxlogReader, TheReplayScenarioSendsTheLoggedTrafficInOrder) {
  // The debug line "DATL: 5" was not traffic and must yield no step. "No STX: z" is a debug line
  // too, but it names a byte the panel did send, so it becomes raw 7A, the code of z.
  std::string log = "\x05\nDATL: 5\n" + Dump(qxpanel::Frame({0x41, 0x42, 0x43})) + "?\nNo STX: z\n";
  std::string scenario = qxlog::ReplayScenario(qxlog::ParseTrafficLog(log), 50);
  // The wait of 50 ms stands between the steps, not after the last one, where the scenario expects
  // an ACK instead. The frame is replayed with its own check byte: 05^41^42^43^03 = 46.
  EXPECT_EQ(scenario,
            "# replay of a traffic log (qxlog --scenario)\n"
            "enq\nwait 50ms\nraw 02 05 41 42 43 03 46    # line 3\nwait 50ms\ndle\nwait 50ms\n"
            "raw 7A    # line 5, a byte that starts nothing\n"
            "expect ack within 3s\n");
}

}  // namespace
