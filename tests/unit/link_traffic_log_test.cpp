// The daily traffic log: entries, the watchdog's line, and the change of day.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "link/receiver.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "tests/support/plugin_globals.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_support.h"

namespace {

class TrafficLogTest : public ::testing::Test {
 protected:
  TrafficLogTest() : clock_(qx::LocalTime{2026, 3, 7, 23, 59, 50}) {
    std::memset(&g_config, 0, sizeof g_config);
    g_config.WriteToLog = 1;
    g_config.EnqIntervalSec = 1000;
    BuildPluginPaths("QXPANELLINK.DLL", qx::LocalNow(), g_paths);  // as at load
    dir_.MakeDir("log");
    InitReceiver(
        receiver_, port_.port(), [](const char*, StatusSink*) { return 1; }, nullptr);
  }
  ~TrafficLogTest() override { SetLogWriteSeamForTesting(nullptr); }
  std::string Read(const char* name) { return qxtest::ReadFile(dir_.File(name)); }
  void Serve(const std::string& script) {
    port_.Feed(script);
    while (!port_.Consumed()) ReceiverPass(receiver_);
  }

  qxtest::SavedPluginGlobals saved_;
  qxtest::FakeClock clock_;
  qxtest::ScratchDir dir_;
  qxtest::ScriptedPort port_;
  Receiver receiver_;
};

TEST_F(TrafficLogTest, AppendLogLineNeverCreatesTheFile) {
  AppendLogLine("\n07.03 23:59 Error no watchdog received\n");
  EXPECT_TRUE(qxtest::ListDir(dir_.File("log")).empty());
}

TEST_F(TrafficLogTest, AppendLogLineAddsTheTextAndALineFeedAtTheEnd) {
  qxtest::WriteFile(dir_.File("log/QXPANELLINK_0703.LOG"), "\x05\n");
  g_config.WriteToLog = 0;  // the watchdog's line does not depend on it
  AppendLogLine("\n07.03 23:59 Error no watchdog received\n");
  EXPECT_EQ(Read("log/QXPANELLINK_0703.LOG"), "\x05\n\n07.03 23:59 Error no watchdog received\n\n");
}

TEST_F(TrafficLogTest, EntriesAreAppendedToTheDaysFileCreatingIt) {
  WriteLogEntry("ab\n", 3);
  WriteLogEntry("c\0\n", 3);
  EXPECT_EQ(Read("log/QXPANELLINK_0703.LOG"), std::string("ab\nc\0\n", 6));
}

TEST_F(TrafficLogTest, AnEntryWithoutTheLogFolderIsSkipped) {
  std::filesystem::remove(dir_.File("log"));
  WriteLogEntry("ab\n", 3);
  AppendLogLine("x");
  EXPECT_EQ(qxtest::ListDir(dir_.path()), std::vector<std::string>{});
}

const char kAlarmLine[] = "\n07.03 23:59 Error no watchdog received\n";

// A dump line of an 87-byte frame, as the receiver writes it.
std::string DumpLine() {
  std::string line;
  for (int i = 0; i < 87; ++i) line += "4" + std::string(1, "0123456789ABCDEF"[i % 16]) + " ";
  return line + "\n";
}

// Another handle appends to the day's file after the watchdog's writer has
// opened it: the line goes after those bytes, not over them.
TEST_F(TrafficLogTest, TheWatchdogLineGoesToTheEndAsItIsWhenWritten) {
  const std::string path = dir_.File("log/QXPANELLINK_0703.LOG");
  qxtest::WriteFile(path, "\x05\n");
  static std::string s_path;
  s_path = path;
  SetLogWriteSeamForTesting([](LogWriter writer) {
    if (writer != LogWriter::kWatchdog) return;
    std::FILE* other = std::fopen(s_path.c_str(), "ab");
    ASSERT_NE(other, nullptr);
    std::fputs(DumpLine().c_str(), other);
    std::fclose(other);
  });
  AppendLogLine(kAlarmLine);
  EXPECT_EQ(Read("log/QXPANELLINK_0703.LOG"), "\x05\n" + DumpLine() + kAlarmLine + "\n");
}

// The receiver's dumps and the watchdog's lines from two threads, each
// writer lingering with the file open: never two writers inside at once, and
// the file is every entry whole, none lost or cut.
TEST_F(TrafficLogTest, TheReceiverAndTheWatchdogNeverWriteAtOnceAndLoseNoByte) {
  constexpr int kRounds = 300;
  static std::atomic<int> s_inside{0};
  static std::atomic<int> s_overlaps{0};
  s_inside = 0;
  s_overlaps = 0;
  qxtest::WriteFile(dir_.File("log/QXPANELLINK_0703.LOG"), "");
  SetLogWriteSeamForTesting([](LogWriter) {
    if (s_inside.fetch_add(1) != 0) s_overlaps.fetch_add(1);
    for (int i = 0; i < 20; ++i) std::this_thread::yield();  // widen the window
    s_inside.fetch_sub(1);
  });
  const std::string dump = DumpLine();
  std::thread watchdog([] {
    for (int i = 0; i < kRounds; ++i) AppendLogLine(kAlarmLine);
  });
  for (int i = 0; i < kRounds; ++i) WriteLogEntry(dump.data(), dump.size());
  watchdog.join();

  EXPECT_EQ(s_overlaps.load(), 0);
  const std::string log = Read("log/QXPANELLINK_0703.LOG");
  const std::string alarm = std::string(kAlarmLine) + "\n";
  int dumps = 0, alarms = 0;
  size_t at = 0;
  while (at < log.size()) {
    if (log.compare(at, dump.size(), dump) == 0) {
      ++dumps, at += dump.size();
    } else if (log.compare(at, alarm.size(), alarm) == 0) {
      ++alarms, at += alarm.size();
    } else {
      ADD_FAILURE() << "a cut or overwritten entry at byte " << at << ": " << log.substr(at, 60);
      break;
    }
  }
  EXPECT_EQ(dumps, kRounds);
  EXPECT_EQ(alarms, kRounds);
}

// The watchdog may write between midnight and the receiver's next pass: its
// line goes to the old day's file; the pass then switches to the new one.
TEST_F(TrafficLogTest, SwitchesToTheNewDaysFileAtTheFirstPassAfterMidnight) {
  Serve("05");
  clock_.Advance(20);  // 8 March, 00:00:10
  AppendLogLine("late");
  Serve("05");
  AppendLogLine("early");

  EXPECT_EQ(Read("log/QXPANELLINK_0703.LOG"), "\x05\nlate\n");
  EXPECT_EQ(Read("log/QXPANELLINK_0803.LOG"), "\x05\nearly\n");
}

TEST_F(TrafficLogTest, FollowsTheMonthToo) {
  clock_.Set(qx::LocalTime{2026, 1, 31, 23, 59, 59});
  Serve("05");
  clock_.Advance(2);
  Serve("05");
  EXPECT_EQ(Read("log/QXPANELLINK_3101.LOG"), "\x05\n");
  EXPECT_EQ(Read("log/QXPANELLINK_0102.LOG"), "\x05\n");
}

TEST_F(TrafficLogTest, WithWriteToLogOffTheNameKeepsTheLoadDate) {
  g_config.WriteToLog = 0;
  g_config.WriteDebugToLog = 1;
  clock_.Advance(3600);  // 8 March
  Serve("41");
  EXPECT_EQ(Read("log/QXPANELLINK_0703.LOG"), "No STX: A\n");
  EXPECT_EQ(qxtest::ListDir(dir_.File("log")), std::vector<std::string>{"QXPANELLINK_0703.LOG"});
}

}  // namespace
