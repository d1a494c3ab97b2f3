// The link watchdog end to end: a panel that never speaks, on a pty, gets the
// initialisation frame every 5 s past the limit and the alarm command runs;
// the watchdog's second clock paces the receiver's ENQ polls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"

namespace {

const std::string kInitFrame("\x02\x0C\x0A\xBE\x11\x00\x00\x80\x00\x00\x00\x01\x03\x2B", 14);

// A panel that only listens: the master side of a pty, collecting every byte
// the plug-in sends. The slave stays open so the host can open it at any time.
class SilentPanel {
 public:
  SilentPanel() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (!name) return;
    device_ = name;
    slave_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ >= 0 && tcgetattr(slave_, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(slave_, TCSANOW, &raw);
    }
    reader_ = std::thread([this] { Read(); });
  }
  ~SilentPanel() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  bool ok() const { return slave_ >= 0; }
  const std::string& device() const { return device_; }

  std::string Received() {
    std::lock_guard<std::mutex> guard(mutex_);
    return bytes_;
  }
  int Count(const std::string& pattern) {
    std::string bytes = Received();
    int count = 0;
    for (size_t at = bytes.find(pattern); at != std::string::npos;
         at = bytes.find(pattern, at + pattern.size()))
      ++count;
    return count;
  }

 private:
  void Read() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
      char buffer[256];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> guard(mutex_);
      bytes_.append(buffer, static_cast<size_t>(n));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::string bytes_;
};

std::string Profile(const std::string& port, const std::string& config,
                    const std::string& watchdog) {
  return "[Config]\nPort=" + port + "\nMode=96,N,8,1\n" + config + "[WatchDog]\n" + watchdog;
}

// "log/QXPANELLINK_DDMM.LOG" for a time.
std::string LogName(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char name[64];
  std::snprintf(name, sizeof name, "log/QXPANELLINK_%02d%02d.LOG", local.tm_mday, local.tm_mon + 1);
  return name;
}

TEST(WatchdogEndToEnd, ASilentPanelGetsTheAlarmCommandTheStatusLineAndFramesEvery5Seconds) {
  SilentPanel panel;
  ASSERT_TRUE(panel.ok());
  qxe2e::WorkDir dir;
  qxe2e::PortMapping port(panel.device());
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
  // Frames at 5, 10 and 15 s past the limit (no frame before it with Timeout 0;
  // the receiver greeted with an ENQ, SendInit 0).
  EXPECT_TRUE(qxe2e::WaitUntil([&] { return panel.Count(kInitFrame) >= 3; }, 60000))
      << "frames seen: " << panel.Count(kInitFrame) << "\n"
      << host.Output();

  // The hold-back of an hour keeps it to one alarm, and the day's log has its line.
  EXPECT_EQ(host.CountLines("No WatchDog received -> Start alarm"), 1) << host.Output();
  std::string alarms = dir.Read("alarms.txt");
  EXPECT_EQ(std::count(alarms.begin(), alarms.end(), '\n'), 1) << alarms;
  std::string log = dir.Read(LogName(now)) + dir.Read(LogName(now + 86400));
  EXPECT_NE(log.find(" Error no watchdog received\n\n"), std::string::npos) << log;
  // Every byte the silent panel received belongs to a frame or is an ENQ.
  std::string bytes = panel.Received();
  size_t frames = static_cast<size_t>(panel.Count(kInitFrame));
  size_t enqs = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\x05'));
  EXPECT_EQ(bytes.size(), frames * kInitFrame.size() + enqs);
  host.Stop();
}

TEST(WatchdogEndToEnd, WithEnqIntervalOneSecondTheSilentPanelIsPolledAboutEverySecond) {
  SilentPanel panel;
  ASSERT_TRUE(panel.ok());
  qxe2e::WorkDir dir;
  qxe2e::PortMapping port(panel.device());
  // SendInit 1: the greeting is a frame, so every ENQ on the line is a poll.
  dir.WriteProfile(
      Profile(port.name(), "SendInit=1\nEnqIntervalSec=1\n", "WatchDogActive=1\nTimeout=15\n"));
  qxe2e::HostRun host(dir);
  host.MapPort(port);
  ASSERT_TRUE(host.Start());

  auto enqs = [&] {
    std::string bytes = panel.Received();
    return std::count(bytes.begin(), bytes.end(), '\x05');
  };
  ASSERT_TRUE(qxe2e::WaitUntil([&] { return enqs() >= 1; }, 30000)) << host.Output();
  auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(qxe2e::WaitUntil([&] { return enqs() >= 7; }, 30000)) << "ENQs: " << enqs() << "\n"
                                                                    << host.Output();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  // Six more polls at one a second take about 6 s; polling on every receive
  // pass would have sent them within milliseconds.
  EXPECT_GE(seconds, 3.0);
  EXPECT_EQ(panel.Count(kInitFrame), 1);  // only the greeting: the limit is 30 minutes away
  host.Stop();
}

}  // namespace
