// The link watchdog end to end: a panel that never speaks, on a pty, gets the
// initialisation frame every 5 s past the limit and the alarm command runs;
// the watchdog's second clock paces the receiver's ENQ polls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "tests/e2e/harness.h"
#include "tools/panel/panel_peer.h"

namespace {

using qxe2e::LogName;
using qxe2e::Profile;

using qxpanel::kEnq;
using qxpanel::kInitFrame;

std::unique_ptr<qxpanel::PanelPeer> SilentPanel() {
  std::string error;
  auto panel = qxpanel::PanelPeer::OpenPty(&error);
  EXPECT_TRUE(panel) << error;
  return panel;
}

TEST(WatchdogEndToEnd, ASilentPanelGetsTheAlarmCommandTheStatusLineAndFramesEvery5Seconds) {
  auto panel = SilentPanel();
  ASSERT_TRUE(panel);
  qxe2e::WorkDir dir;
  qxe2e::PortMapping port(panel->DevicePath());
  dir.InstallArgRecorder("qxarun.cmd", "alarms.txt");
  // The alarm line goes only into a log file that exists already: prepare
  // today's (and tomorrow's, should the run cross midnight).
  dir.MakeDir("log");
  std::time_t now = std::time(nullptr);
  for (std::time_t day : {now, now + 86400}) dir.Write(LogName(day), "");
  dir.WriteProfile(Profile(port.name(), "SendInit=0\nEnqIntervalSec=1000\n",
                           "WatchDogActive=1\nStartAlarm=4321\nTimeout=0\nSleepAfterAlarm=60\n"));

  qxe2e::HostRun host(dir);
  host.MapPort(port);
  ASSERT_TRUE(host.Start());

  EXPECT_TRUE(host.WaitForLine("No WatchDog received -> Start alarm 4321", 30000)) << host.Output();
  EXPECT_TRUE(qxe2e::WaitUntil(
      [&] { return dir.Read("alarms.txt").find("4321") != std::string::npos; }, 30000))
      << "alarms.txt: " << dir.Read("alarms.txt") << "\n"
      << host.Output();
  // Frames at 5, 10 and 15 s past the limit (none before it with Timeout 0;
  // the receiver greeted with an ENQ, SendInit 0).
  EXPECT_TRUE(panel->WaitFor(kInitFrame, 60000, 0, 3))
      << "frames seen: " << panel->Count(kInitFrame) << "\n"
      << host.Output();

  // The hold-back of an hour keeps it to one alarm, and the day's log has its line.
  EXPECT_EQ(host.CountLines("No WatchDog received -> Start alarm"), 1) << host.Output();
  std::string alarms = dir.Read("alarms.txt");
  EXPECT_EQ(std::count(alarms.begin(), alarms.end(), '\n'), 1) << alarms;
  std::string log = dir.Read(LogName(now)) + dir.Read(LogName(now + 86400));
  EXPECT_NE(log.find(" Error no watchdog received\n\n"), std::string::npos) << log;
  // Every byte the silent panel received belongs to a frame or is an ENQ.
  size_t frames = panel->Count(kInitFrame);
  EXPECT_EQ(panel->ReceivedCount(), frames * kInitFrame.size() + panel->CountByte(kEnq));
  // Still running: no crash, and no sanitizer stopped it.
  EXPECT_TRUE(host.Running()) << host.Output();
}

TEST(WatchdogEndToEnd, WithEnqIntervalOneSecondTheSilentPanelIsPolledAboutEverySecond) {
  auto panel = SilentPanel();
  ASSERT_TRUE(panel);
  qxe2e::WorkDir dir;
  qxe2e::PortMapping port(panel->DevicePath());
  // SendInit 1: the greeting is a frame, so every ENQ on the line is a poll.
  dir.WriteProfile(
      Profile(port.name(), "SendInit=1\nEnqIntervalSec=1\n", "WatchDogActive=1\nTimeout=15\n"));
  qxe2e::HostRun host(dir);
  host.MapPort(port);
  ASSERT_TRUE(host.Start());

  ASSERT_TRUE(panel->WaitFor({kEnq}, 30000, 0, 7)) << "ENQs: " << panel->CountByte(kEnq) << "\n"
                                                   << host.Output();
  std::vector<qxpanel::ReceivedByte> enqs;
  for (const qxpanel::ReceivedByte& b : panel->Record())
    if (b.byte == kEnq) enqs.push_back(b);
  double seconds = std::chrono::duration<double>(enqs[6].at - enqs[0].at).count();
  // Six more polls at one a second take about 6 s; polling on every receive
  // pass would have sent them within milliseconds.
  EXPECT_GE(seconds, 3.0);
  EXPECT_EQ(panel->Count(kInitFrame), 1u);  // only the greeting: the limit is 30 minutes away
  // Still running: no crash, and no sanitizer stopped it.
  EXPECT_TRUE(host.Running()) << host.Output();
}

}  // namespace
