// The link watchdog: its timeline in simulated seconds, what an alarm shows
// and logs, and the thread loop itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/link_port.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "tests/support/plugin_globals.h"
#include "tests/support/test_support.h"
#include "watchdog/watchdog_step.h"

namespace {

// --- Timeline in simulated time ---------------------------------------------

// The seconds (counted from start-up, first step = 1) at which the steps
// asked for an initialisation frame and for an alarm.
struct Timeline {
  std::vector<int> initFrames;
  std::vector<int> alarms;
};

// Seconds from..to (inclusive) in steps of 5.
std::vector<int> Every5(int from, int to) {
  std::vector<int> seconds;
  for (int s = from; s <= to; s += 5) seconds.push_back(s);
  return seconds;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<int> EverySecond(int from, int to) {
  std::vector<int> seconds;
  for (int s = from; s <= to; ++s) seconds.push_back(s);
  return seconds;
}

struct TimelineCase {
  const char* what;
  int32_t timeout;            // units of 120 s
  int32_t sleepAfterAlarm;    // minutes
  int seconds;                // simulated run length
  std::vector<int> enqAfter;  // a sign of life right after these seconds' steps
  std::vector<int> initFrames;
  std::vector<int> alarms;
};

// Runs the steps as the thread would, with the countdown loaded as DllInit
// loads it and reloaded as the receiver does on ENQ or DLE "?".
Timeline Simulate(const TimelineCase& c) {
  WatchdogCountdown = c.timeout * 120;
  PollCounter = 0;
  WatchdogState state{0};
  Timeline timeline;
  size_t nextEnq = 0;
  for (int second = 1; second <= c.seconds; ++second) {
    unsigned actions = WatchdogStep(state, c.sleepAfterAlarm);
    if (actions & kWatchdogSendInitFrame) timeline.initFrames.push_back(second);
    if (actions & kWatchdogRaiseAlarm) timeline.alarms.push_back(second);
    if (nextEnq < c.enqAfter.size() && c.enqAfter[nextEnq] == second) {
      WatchdogCountdown = c.timeout * 120;
      ++nextEnq;
    }
  }
  return timeline;
}

std::vector<int> EnqEvery(int period, int to) {
  std::vector<int> seconds;
  for (int s = period; s <= to; s += period) seconds.push_back(s);
  return seconds;
}

// clang-format off
const TimelineCase kTimelineCases[] = {
    // A silent panel with L = 120: frames at L-10 and L-5, none at L, the first alarm at
    // L+1, frames every 5 s from L+5, the second alarm 60+1 s after the first.
    {"silent panel, short settings", 1, 1, 200, {}, Join({110, 115}, Every5(125, 200)), {121, 182}},
    // The defaults (L = 1800, hold-back one hour): the second alarm 3601 s after the first.
    {"silent panel, default settings", 15, 60, 5410, {}, Join({1790, 1795}, Every5(1805, 5410)), {1801, 5402}},
    // Timeout 0: the alarm one second after start; frames only past the limit.
    {"timeout 0", 0, 60, 20, {}, Every5(5, 20), {1}},
    // SleepAfterAlarm 0: an alarm every second while silent, frames still every 5 s.
    {"no hold-back", 0, 0, 12, {}, {5, 10}, EverySecond(1, 12)},
    // A negative hold-back setting behaves like 0.
    {"negative hold-back", 0, -3, 4, {}, {}, EverySecond(1, 4)},
    // A hold-back too large for seconds in 32 bits holds back without overflowing.
    {"huge hold-back", 0, INT32_MAX, 30, {}, Every5(5, 30), {1}},
    // Minutes whose seconds lie below the 32-bit range (x 60 would wrap to a
    // huge positive count) still hold nothing back.
    {"hugely negative hold-back", 0, -35791395, 4, {}, {}, EverySecond(1, 4)},
    // An ENQ before the limit moves the frames to 10 and 5 s before the new limit (50 + 120).
    {"ENQ before the limit", 1, 1, 180, {50}, Join({160, 165}, Every5(175, 180)), {171}},
    // An ENQ exactly at the limit (n = 0) prevents the alarm.
    {"ENQ at the limit", 1, 1, 235, {120}, {110, 115, 230, 235}, {}},
    // An ENQ after the alarm starts a new watch; its alarm comes once the hold-back is over.
    {"ENQ after the alarm", 1, 1, 260, {130}, Join({110, 115, 125, 130, 240, 245}, Every5(255, 260)), {121, 251}},
    // The hold-back runs on through a sign of life: a new silence inside it raises no alarm
    // until it has run out (121 + 600 + 1).
    {"ENQ inside a long hold-back", 1, 10, 730, {130}, Join({110, 115, 125, 130, 240, 245}, Every5(255, 730)), {121, 722}},
    // A panel that speaks every 60 s never gets a frame or an alarm.
    {"panel speaking in time", 1, 1, 600, EnqEvery(60, 600), {}, {}},
};
// clang-format on

class WatchdogTimelineTest : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(WatchdogTimelineTest, SendsFramesAndAlarmsAtTheseSeconds) {
  const TimelineCase& c = GetParam();
  Timeline timeline = Simulate(c);
  EXPECT_EQ(timeline.initFrames, c.initFrames) << c.what;
  EXPECT_EQ(timeline.alarms, c.alarms) << c.what;
  // The same steps advance the receiver's poll clock once per second.
  EXPECT_EQ(PollCounter.load(), c.seconds) << c.what;
}

// Test names from the rows' descriptions.
std::string RowName(const ::testing::TestParamInfo<TimelineCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchdogTimelineTest, ::testing::ValuesIn(kTimelineCases), RowName);

TEST(WatchdogStepTest, KeepsCountingTheSilenceBelowZeroAcrossAlarms) {
  WatchdogCountdown = 0;
  WatchdogState state{0};
  for (int i = 0; i < 7; ++i) WatchdogStep(state, 0);
  EXPECT_EQ(WatchdogCountdown.load(), -7);  // the alarm never reloads the countdown
}

// --- What an alarm does -------------------------------------------------------

class WatchdogTickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_config.StartAlarm = 5000;
    g_config.SleepAfterAlarm = 60;
    FormatLogPath("QXPANELLINK", kDay, g_paths.LogPath, sizeof g_paths.LogPath);
    dir_.MakeDir("log");
  }

  static constexpr qx::LocalTime kDay{2026, 3, 5, 7, 9, 41};
  qxtest::SavedPluginGlobals saved_;
  qxtest::ScratchDir dir_;
  qxtest::FakeClock clock_{kDay};
  qxtest::RecordingSink sink_;
};

TEST_F(WatchdogTickTest, ShowsTheAlarmAndAppendsItsLineToTheDaysExistingLog) {
  qxtest::WriteFile(dir_.File("log/QXPANELLINK_0503.LOG"), "05\n");
  WatchdogCountdown = 0;
  WatchdogState state{0};
  WatchdogTick(state, &sink_);
  EXPECT_EQ(sink_.Lines(), std::vector<std::string>{"No WatchDog received -> Start alarm 5000"});
  EXPECT_EQ(qxtest::ReadFile(dir_.File("log/QXPANELLINK_0503.LOG")),
            "05\n\n05.03 07:09 Error no watchdog received\n\n");
}

TEST_F(WatchdogTickTest, WritesNoLogWhenTheDaysFileDoesNotExist) {
  qxtest::WriteFile(dir_.File("log/QXPANELLINK_0403.LOG"), "yesterday\n");
  WatchdogCountdown = 0;
  WatchdogState state{0};
  WatchdogTick(state, &sink_);
  EXPECT_TRUE(sink_.WaitForLine("No WatchDog received -> Start alarm 5000", 0));
  EXPECT_EQ(qxtest::ListDir(dir_.File("log")), std::vector<std::string>{"QXPANELLINK_0403.LOG"});
  EXPECT_EQ(qxtest::ReadFile(dir_.File("log/QXPANELLINK_0403.LOG")), "yesterday\n");
}

TEST_F(WatchdogTickTest, HoldsBackTheNextAlarmAndLogsEachOneWithItsOwnTime) {
  qxtest::WriteFile(dir_.File("log/QXPANELLINK_0503.LOG"), "");
  g_config.SleepAfterAlarm = 1;
  WatchdogCountdown = 0;
  WatchdogState state{0};
  for (int second = 1; second <= 62; ++second) {
    WatchdogTick(state, &sink_);
    clock_.Advance(1);
  }
  EXPECT_EQ(sink_.Lines().size(), 2u);
  EXPECT_EQ(qxtest::ReadFile(dir_.File("log/QXPANELLINK_0503.LOG")),
            "\n05.03 07:09 Error no watchdog received\n\n"
            "\n05.03 07:10 Error no watchdog received\n\n");
}

// A port that keeps what is written to it.
struct RecordingPort {
  std::string written;
  LinkPort port{this, nullptr, &RecordingPort::Write, nullptr, nullptr};
  static void Write(void* self, unsigned char byte) {
    static_cast<RecordingPort*>(self)->written += static_cast<char>(byte);
  }
};

TEST_F(WatchdogTickTest, SendsTheInitFrameOnThePortInTheSecondItIsDue) {
  RecordingPort recorder;
  InstallLinkPort(&recorder.port);
  WatchdogCountdown = 12;
  WatchdogState state{0};
  WatchdogTick(state, &sink_);  // 11
  EXPECT_EQ(recorder.written, "");
  WatchdogTick(state, &sink_);  // 10: due
  WatchdogTick(state, &sink_);  // 9
  InstallLinkPort(nullptr);
  EXPECT_EQ(recorder.written,
            std::string(reinterpret_cast<const char*>(InitFrame), kInitFrameSize));
  EXPECT_TRUE(sink_.Lines().empty());
}

TEST_F(WatchdogTickTest, AFrameDueBeforeAnyPortIsOpenIsSkippedQuietly) {
  InstallLinkPort(nullptr);
  WatchdogCountdown = 11;  // the next step is 10 s before the limit
  WatchdogState state{0};
  WatchdogTick(state, &sink_);
  EXPECT_EQ(WatchdogCountdown.load(), 10);
  EXPECT_TRUE(sink_.Lines().empty());
}

// --- The thread loop ----------------------------------------------------------

struct LoopRun {
  StatusSink* sink;
  std::atomic<int> stop{0};
  qx::Event done;
};

void RunLoop(void* arg) {
  auto* run = static_cast<LoopRun*>(arg);
  RunWatchdog(run->sink, 1, &run->stop);
  run->done.Set();
}

TEST(WatchdogThreadTest, RestartsThePollClockThenTicksAndRaisesTheAlarmOfASilentPanel) {
  qxtest::ScratchDir dir;
  qxtest::SavedPluginGlobals saved;
  g_config.StartAlarm = 4711;
  g_config.SleepAfterAlarm = 60;
  WatchdogCountdown = 0;  // Timeout 0
  PollCounter = 1000000;
  qxtest::RecordingSink sink;
  LoopRun run;
  run.sink = &sink;
  ASSERT_NE(qx::StartThread(RunLoop, &run, 0x20000), nullptr);
  bool alarmed = sink.WaitForLine("No WatchDog received -> Start alarm 4711", 20000);
  run.stop = 1;
  ASSERT_TRUE(run.done.WaitMs(20000));
  EXPECT_TRUE(alarmed);
  // Both counters moved once per tick, from a poll clock set back to 0.
  EXPECT_GT(PollCounter.load(), 0);
  EXPECT_EQ(PollCounter.load(), -WatchdogCountdown.load());
}

}  // namespace
