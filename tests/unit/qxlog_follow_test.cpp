// qxlog --follow: the tail hands out whole lines only, holds a line that is
// still being written, and reads a replaced or cut file again from its
// start; the follower, in simulated time, stamps each entry with the time it
// was seen, waits for a file that is not there, moves on to the next day's
// file when the plug-in does, and states the link's health.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "plugin/config.h"
#include "tests/support/test_support.h"
#include "tools/qxlog/log_follow.h"
#include "tools/qxlog/log_tail.h"

namespace {

void Append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

// A new file put over the old one under its name, as a copy from elsewhere.
void Replace(const std::string& path, const std::string& text) {
  qxtest::WriteFile(path + ".new", text);
  std::filesystem::rename(path + ".new", path);
}

TEST(QxlogTail, HandsOutWholeLinesAndReadsAReplacedOrCutFileFromItsStart) {
  qxtest::ScratchDir dir;
  const std::string log = dir.File("X.LOG");
  qxtest::WriteFile(log, "old 1\nold 2\nhalf");
  qxlog::LogTail tail(log, /*fromEnd=*/true);
  struct Step {
    const char* what;
    void (*change)(const std::string& path);
    std::vector<std::string> lines;  // "text@number"
    bool replaced;
  };
  const Step kSteps[] = {
      {"the lines there at the start are skipped, the unfinished one is held",
       [](const std::string&) {},
       {},
       false},
      {"the held line comes once it is whole, with its number",
       [](const std::string& p) { Append(p, " written\n02 0C \r\n?\n"); },
       {"half written@3", "02 0C \r@4", "?@5"},
       false},
      {"a line written in two goes comes once",
       [](const std::string& p) { Append(p, "DATL"); },
       {},
       false},
      {"", [](const std::string& p) { Append(p, ": 5\n"); }, {"DATL: 5@6"}, false},
      {"another file under the name is read from its start",
       [](const std::string& p) { Replace(p, "new 1\nnew 2 and more than was there before\n"); },
       {"new 1@1", "new 2 and more than was there before@2"},
       true},
      {"the same file cut shorter is read from its start",
       [](const std::string& p) { qxtest::WriteFile(p, "cut\n"); },
       {"cut@1"},
       true},
      {"nothing new, nothing handed out", [](const std::string&) {}, {}, false},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.what);
    step.change(log);
    qxlog::LogTail::Look look = tail.Read();
    EXPECT_TRUE(look.exists);
    EXPECT_EQ(look.replaced, step.replaced);
    std::vector<std::string> lines;
    for (const qxlog::TailLine& line : look.lines)
      lines.push_back(line.text + "@" + std::to_string(line.number));
    EXPECT_EQ(lines, step.lines);
  }
  EXPECT_EQ(tail.skippedLines(), 2);

  // A file that is not there at the first look is read from its start when
  // it comes.
  qxlog::LogTail later(dir.File("LATER.LOG"), /*fromEnd=*/true);
  EXPECT_FALSE(later.Read().exists);
  qxtest::WriteFile(dir.File("LATER.LOG"), "\x05\n");
  qxlog::LogTail::Look look = later.Read();
  ASSERT_EQ(look.lines.size(), 1u);
  EXPECT_EQ(look.lines[0].text, "\x05");
}

TEST(QxlogFollow, TakesTheTargetAndTheDaysFileNamesByThePlugInsNameRule) {
  qxtest::ScratchDir dir;
  dir.MakeDir("log");
  qxtest::FakeClock clock({2025, 12, 22, 10, 0, 0});
  const std::string s(1, qx::kPathSeparator);
  struct Row {
    std::string path, profile;
    std::string folder, module, file;
    bool byDay;
  };
  const Row kRows[] = {
      {"", "", "log", "QXPANELLINK", "", true},  // the folder log of the working directory
      {"log", "C:\\HOST\\OTHER.INI", "log", "OTHER", "", true},  // the module by its profile
      // A day's file: that day, then the days after it; spelt as the plug-in spells them.
      {"log" + s + "qxpanellink_0112.log", "", "log", "qxpanellink",
       "log" + s + "qxpanellink_0112.LOG", true},
      {"notes.txt", "", "notes.txt", "QXPANELLINK", "notes.txt", false},  // followed alone
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.path);
    qxlog::FollowTarget target = qxlog::FollowTargetOf(row.path, row.profile);
    EXPECT_EQ(target.folder, row.folder);
    EXPECT_EQ(target.moduleBase, row.module);
    EXPECT_EQ(target.file, row.file);
    EXPECT_EQ(target.byDay, row.byDay);
  }
  EXPECT_EQ(qxlog::DayLogPath(qxlog::FollowTargetOf("log", ""), qxtest::FakeClock::Now()),
            "log" + s + "QXPANELLINK_2212.LOG");
}

class QxlogFollower : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qxlog::LoadSettings("", nullptr));  // Timeout 15: a limit of 30 min
    dir_.MakeDir("log");
  }
  // Relative, as the follower names it (the scratch folder is the current one).
  static std::string Log(const char* ddmm) {
    return std::string("log") + qx::kPathSeparator + "QXPANELLINK_" + ddmm + ".LOG";
  }
  qxtest::ScratchDir dir_;
};

TEST_F(QxlogFollower, StampsEntriesWaitsForTheFileAndMovesOnWithThePlugInAtTheChangeOfDay) {
  qxtest::FakeClock clock({2025, 12, 22, 23, 59, 50});
  qxlog::LogFollower follower(qxlog::FollowTargetOf("log", ""), {});
  EXPECT_EQ(follower.Look(), "23:59:50 waiting for " + Log("2212") +
                                 ": it is not there yet (the plug-in creates it with the day's "
                                 "first entry)\n");
  EXPECT_EQ(follower.Look(), "");  // said once
  // A folder that is not there is named.
  qxlog::LogFollower mistyped(qxlog::FollowTargetOf("logg", ""), {});
  EXPECT_NE(mistyped.Look().find(": there is no folder logg (the plug-in never creates it"),
            std::string::npos);

  clock.Advance(5);
  Append(Log("2212"), "\x05\n");
  EXPECT_EQ(follower.Look(), "23:59:55 " + Log("2212") +
                                 " is there now\n"
                                 "23:59:55 line 1     ENQ from the panel: a sign of life\n");

  // Past midnight the plug-in writes on into the old file until its
  // receiver's first pass of the new day.
  clock.Set({2025, 12, 23, 0, 0, 2});
  Append(Log("2212"), "?\n");
  EXPECT_EQ(follower.Look(),
            "00:00:02 line 2     DLE \"?\" from the panel: a sign of life, answered with ENQ\n");
  EXPECT_EQ(follower.currentFile(), Log("2212"));

  clock.Advance(1);
  Append(Log("2212"), "\x05\n");
  Append(Log("2312"), "\x05\n");
  EXPECT_EQ(follower.Look(),
            "00:00:03 line 3     ENQ from the panel: a sign of life\n"
            "00:00:03 " +
                Log("2212") + " ends here: the plug-in writes " + Log("2312") +
                " now (a new day)\n"
                "00:00:03 line 1     ENQ from the panel: a sign of life\n");
  EXPECT_EQ(follower.currentFile(), Log("2312"));
  EXPECT_NE(follower.SummaryText().find("signs of life: 3 ENQ, 1 DLE \"?\""), std::string::npos)
      << follower.SummaryText();
}

TEST_F(QxlogFollower, ExplainsEachNewEntryAsTheDecoderDoesAndSkipsWhatWasThere) {
  qxtest::FakeClock clock({2025, 12, 22, 14, 5, 0});
  Append(Log("2212"), "\x05\n\x05\n");
  qxlog::LogFollower follower(qxlog::FollowTargetOf("log", ""), {});
  EXPECT_EQ(follower.Look(), "14:05:00 " + Log("2212") + ": 2 lines were there already (qxlog " +
                                 Log("2212") + " explains them); following from here\n");
  // A frame of three bytes (the logged dump), and the watchdog's alarm line.
  clock.Advance(31);
  Append(Log("2212"), "02 01 41 \n\n22.12 14:05 Error no watchdog received\n\n");
  EXPECT_EQ(follower.Look(),
            "14:05:31 line 3     frame, 3 bytes: no event telegram: byte 4 is 00 (beyond the "
            "frame), not 03\n"
            "                    check byte 41, expected 01: suspect line noise\n"
            "14:05:31 line 5     watchdog alarm at 22.12 14:05: the panel had been silent for "
            "more than Timeout x 120 = 1800 s\n"
            "                    last sign of life before it: none since following began, then "
            "1 frame (frames do not reload the watchdog)\n");
  std::string summary = follower.SummaryText();
  EXPECT_NE(summary.find("summary: 1 frame (0 events, 0 dropped, 1 no event telegram; 1 suspect "
                         "line noise, 0 cut short)"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("followed from 14:05:00 to 14:05:31"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("the log has no times"), std::string::npos) << summary;
}

TEST_F(QxlogFollower, StatesTheTimeSinceTheLastSignOfLifeAndUntilTheWatchdogsLimit) {
  qxtest::FakeClock clock({2025, 12, 22, 8, 0, 0});
  Append(Log("2212"), "");
  qxlog::LogFollower follower(qxlog::FollowTargetOf("log", ""), {});
  follower.Look();
  struct Row {
    const char* what;
    int64_t advance;
    const char* append;
    std::string status;
  };
  const Row kRows[] = {
      {"none seen yet: the last one lies before the start", 10, "",
       "08:00:10 no sign of life yet (10 s); watchdog limit in at most 29 min 50 s; "
       "0 frames, 0 events since 08:00:00"},
      {"an ENQ reloads the watchdog", 50, "\x05\n",
       "08:01:00 last sign of life 0 s ago; watchdog limit in 30 min 0 s; 0 frames, 0 "
       "events since 08:00:00"},
      {"frames do not", 125, "02 01 41 \n",
       "08:03:05 last sign of life 2 min 5 s ago; watchdog limit in 27 min 55 s; 1 frame, "
       "0 events since 08:00:00"},
      {"past the limit", 1800, "",
       "08:33:05 last sign of life 32 min 5 s ago; watchdog limit passed 2 min 5 s ago; 1 "
       "frame, 0 events since 08:00:00"},
      {"hours", 7200, "",
       "10:33:05 last sign of life 2 h 32 min ago; watchdog limit passed 2 h 2 min ago; 1 "
       "frame, 0 events since 08:00:00"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    clock.Advance(row.advance);
    Append(Log("2212"), row.append);
    follower.Look();
    EXPECT_EQ(follower.StatusText(), row.status);
  }
  g_config.WatchDogActive = 0;
  EXPECT_NE(follower.StatusText().find("; no watchdog (WatchDogActive=0); "), std::string::npos);
}

}  // namespace
