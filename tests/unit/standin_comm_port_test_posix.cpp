// The stand-in's CCommPort on pseudo-terminals: opening, raw bytes both ways,
// the bounded read, and a device that goes away and comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/CCommPort.h"
#include "standin/check/install_check.h"
#include "standin/serial/comm_port.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The panel's end of a pty; the port opens the slave.
class Pty {
 public:
  // The slave can be opened only after grantpt and unlockpt. If a step fails, slave_ stays empty,
  // and that is the one sign of failure the tests check. O_NOCTTY keeps the pty from becoming the
  // test's controlling terminal.
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_ = ptsname(master_);
  }
  ~Pty() { Close(); }
  // Closing the master is what makes the device go away for the port. It may be called twice: the
  // destructor finds -1 after a test has closed it.
  void Close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& slave() const { return slave_; }
  // A partial write counts as a failure, since the tests compare whole strings.
  bool Send(const std::string& bytes) {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Whatever arrives within timeoutMs, up to `count` bytes.
  std::string Receive(size_t count, int timeoutMs = 5000) {
    std::string got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && Clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      // Waits in slices of 50 ms, so the deadline is looked at again even when nothing arrives. An
      // interrupted poll is simply tried again.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[512];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      // A failed read adds nothing and does not end the loop; the caller sees the shortfall in the
      // length of the result.
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// Holds the values a terminal treats specially unless it is in raw mode, such as NUL, CR, LF, XON
// (11 hex) and XOFF (13 hex).
std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Gives each test a fresh pty. A failed assertion in SetUp keeps the test body from running, and a
// port made in the body is destroyed before pty_ is.
class CommPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(pty_.slave().empty()); }
  char mode_[16] = "96,N,8,1";
  Pty pty_;
};

// One way to fail. The reason is compared as a whole, line feed included, so an extra or repeated
// message fails too.
struct OpenRow {
  const char* what;
  const char* port;
  const char* mode;
  std::string reason;  // what the host's standard error must say
};

// The plug-in only shows "Cannot open COMn."; the host's standard error
// says why, in the system's words where the system refused.
TEST_F(CommPortTest, OpenFailsForAnUnusableModeOrDeviceAndSaysWhyOnStandardError) {
  qxtest::ScratchDir dir;
  qxtest::WriteFile(dir.File("plain-file"), "not a tty");
  // Mappings are kept by port name outside the port objects, so each test here maps names that no
  // other one uses.
  qxhost::MapPortDevice("COM81", pty_.slave());
  qxhost::MapPortDevice("COM82", dir.File("plain-file"));
  qxhost::MapPortDevice("COM83", dir.File("missing"));
  const std::string missing = std::strerror(ENOENT);
  // The first three rows use a working device, so only the mode can be to blame. "1,N,8,1" does
  // parse, as 1 x 100 = 100 baud, and fails later at the driver. An unmapped COMn stands for
  // ttyS(n-1), so COM250 looks for ttyS249.
  const OpenRow rows[] = {
      {"a mode that does not parse", "COM81", "96,X,8,1",
       "COM81: cannot open: the mode \"96,X,8,1\" cannot be read\n"},
      {"an empty mode", "COM81", "", "COM81: cannot open: the mode \"\" cannot be read\n"},
      {"a rate the line driver lacks", "COM81", "1,N,8,1",
       "COM81: cannot open " + pty_.slave() + ": the line driver has no rate of 100 baud\n"},
      {"a device that is not a terminal", "COM82", "96,N,8,1",
       "COM82: cannot open " + dir.File("plain-file") + ": " + std::strerror(ENOTTY) + "\n"},
      {"a mapped device that is missing", "COM83", "96,N,8,1",
       "COM83: cannot open " + dir.File("missing") + ": " + missing + "\n"},
      {"an unmapped port without its ttyS device", "COM250", "96,N,8,1",
       "COM250: cannot open /dev/ttyS249: " + missing + "\n"},
      {"a name that is no port", "LPT1", "96,N,8,1",
       "LPT1: cannot open: no device for this port name\n"},
      {"no name", "", "96,N,8,1", ": cannot open: no device for this port name\n"},
  };
  for (const OpenRow& row : rows) {
    // The port takes the mode from a writable buffer, while the rows hold literals.
    char mode[32];
    std::snprintf(mode, sizeof mode, "%s", row.mode);
    CCommPort port(row.port, mode);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(port.Open(0)) << row.what;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.reason) << row.what;
    char byte = 'x';
    // A port whose opening failed must refuse the write through its result.
    EXPECT_LE(port.Write(&byte, 1, 0), 0) << row.what;
  }
  // The same device opens with a good mode, which shows that the refusals for COM81 above were not
  // the pty's doing.
  CCommPort good("com81", mode_);  // names compare without case
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(good.Open(0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// One program on a port, as on Windows: a second opener is refused with the
// reason (the installation check says so too), the first keeps the line, and
// once the first has let go the port opens again.
TEST_F(CommPortTest, APortHeldByAnotherIsRefusedWithTheReasonUntilItIsReleased) {
  qxhost::MapPortDevice("COM85", pty_.slave());
  auto first = std::make_unique<CCommPort>("COM85", mode_);
  ASSERT_TRUE(first->Open(0));
  CCommPort second("COM85", mode_);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(second.Open(0));
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "COM85: cannot open " + pty_.slave() + ": another program holds the port (it is locked)\n");
  std::string problem, warning;
  EXPECT_FALSE(qxhost::ProbePort("COM85", mode_, &problem, &warning));
  EXPECT_NE(problem.find("is held by another program"), std::string::npos) << problem;

  char ack = 0x06;
  EXPECT_EQ(first->Write(&ack, 1, 0), 1);
  EXPECT_EQ(pty_.Receive(1), "\x06");
  first.reset();
  CCommPort third("COM85", mode_);
  EXPECT_TRUE(third.Open(0));
}

TEST_F(CommPortTest, APortThatWasNeverOpenedFailsItsWritesWithoutHarm) {
  CCommPort port("COM2", mode_);
  char byte = 0x05;
  EXPECT_LE(port.Write(&byte, 1, 0), 0);
  EXPECT_LE(port.Read(&byte, 1, 1), 0);
  // A failed read leaves the caller's buffer as it was.
  EXPECT_EQ(byte, 0x05);
}

TEST_F(CommPortTest, EveryByteValuePassesUnchangedBothWays) {
  qxhost::MapPortDevice("COM84", pty_.slave());
  CCommPort port("COM84", mode_);
  ASSERT_TRUE(port.Open(0));
  port.SetTimeOut(10);
  std::string all = AllByteValues();
  // Nothing reads the other end until the loop is done, so the pty has to buffer all 256 bytes.
  for (char c : all) ASSERT_EQ(port.Write(&c, 1, 0), 1);
  EXPECT_EQ(pty_.Receive(all.size()), all);

  ASSERT_TRUE(pty_.Send(all));
  std::string got;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (got.size() < all.size() && Clock::now() < deadline) {
    char c;
    // A result of 0 is only a time-out of 10 ms; the loop goes on until all bytes are in or 10 s
    // are over.
    if (port.Read(&c, 1, 1) == 1) got += c;
  }
  EXPECT_EQ(got, all);
}

TEST_F(CommPortTest, AReadWithNothingToReadWaitsItsTimeOutAndReturnsZero) {
  qxhost::MapPortDevice("COM85", pty_.slave());
  CCommPort port("COM85", mode_);
  ASSERT_TRUE(port.Open(0));
  port.SetTimeOut(60);
  char c = 'x';
  Clock::time_point start = Clock::now();
  EXPECT_EQ(port.Read(&c, 1, 1), 0);
  long long waited = MsSince(start);
  // The limit lies 10 ms under the time-out of 60, to leave room for the coarseness of timers.
  EXPECT_GE(waited, 50);    // it waited, it did not return at once
  EXPECT_LT(waited, 5000);  // and the wait is bounded
  EXPECT_EQ(c, 'x');
}

TEST_F(CommPortTest, ADeviceThatGoesAwayIsReopenedWhenItComesBack) {
  qxtest::ScratchDir dir;
  std::string link = dir.File("panel");
  // The port is mapped to a link, because a new pty can get another slave name. Turning the link
  // round later makes the new device appear under the name the port already knows.
  ASSERT_EQ(::symlink(pty_.slave().c_str(), link.c_str()), 0);
  qxhost::MapPortDevice("COM86", link);
  CCommPort port("COM86", mode_);
  ASSERT_TRUE(port.Open(0));
  port.SetTimeOut(60);
  char c = 'A';
  ASSERT_EQ(port.Write(&c, 1, 0), 1);
  ASSERT_EQ(pty_.Receive(1), "A");

  pty_.Close();  // the panel's end goes away
  // If a read on a lost device returned at once, a thread that reads in a loop would take up a
  // whole processor.
  for (int i = 0; i < 3; ++i) {
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.Read(&c, 1, 1), 0);
    EXPECT_GE(MsSince(start), 50) << "a read on a lost device must still wait";
  }
  EXPECT_LE(port.Write(&c, 1, 0), 0);

  Pty back;  // a new panel end on the same port name
  ASSERT_FALSE(back.slave().empty());
  std::string temp = link + ".new";
  ASSERT_EQ(::symlink(back.slave().c_str(), temp.c_str()), 0);
  // The rename replaces the old link in one step, so the port never finds the name missing in
  // between.
  ASSERT_EQ(::rename(temp.c_str(), link.c_str()), 0);
  std::string got;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (got.empty() && Clock::now() < deadline) {
    // Sent again on each round, since bytes that arrive before the port has reopened the device
    // may be lost. The loop ends with the first byte read, so got holds a single Q however many
    // were sent.
    back.Send("Q");
    if (port.Read(&c, 1, 1) == 1) got += c;
  }
  EXPECT_EQ(got, "Q");
  c = 'R';
  EXPECT_EQ(port.Write(&c, 1, 0), 1);
  std::string echoed;
  // The new terminal may echo some of the Qs before the port has set it up, so the R is searched
  // for and not expected first. The deadline is still the one set before the reopening.
  while (echoed.find('R') == std::string::npos && Clock::now() < deadline)
    echoed += back.Receive(1, 1000);
  EXPECT_NE(echoed.find('R'), std::string::npos);
}

// The plug-in reads on one thread and writes from two (serialised by its own
// lock), also while the device goes away under them.
TEST_F(CommPortTest, ReadsAndWritesFromSeveralThreadsWhileTheDeviceGoesAway) {
  qxhost::MapPortDevice("COM87", pty_.slave());
  CCommPort port("COM87", mode_);
  ASSERT_TRUE(port.Open(0));
  port.SetTimeOut(10);
  std::atomic<bool> stop{false};
  std::atomic<int> received{0};
  std::thread reader([&] {
    char c;
    while (!stop)
      if (port.Read(&c, 1, 1) == 1) ++received;
  });
  std::mutex writeLock;  // the plug-in's port-write lock
  // Each thread has its own copy of the byte. The result of the write is ignored because the same
  // writer also runs after the device is gone, when writes are bound to fail.
  auto writer = [&](char byte) {
    for (int i = 0; i < 100; ++i) {
      // The lock is taken for each byte, so the two writers may mix in any order; that is why the
      // bytes are counted and not compared as a string.
      std::lock_guard<std::mutex> guard(writeLock);
      port.Write(&byte, 1, 0);
    }
  };
  std::thread first(writer, 'a');
  std::thread second(writer, 'b');
  first.join();
  second.join();
  std::string got = pty_.Receive(200);
  EXPECT_EQ(std::count(got.begin(), got.end(), 'a'), 100);
  EXPECT_EQ(std::count(got.begin(), got.end(), 'b'), 100);
  ASSERT_TRUE(pty_.Send("xyz"));
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (received < 3 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Exactly three: the reader must count neither time-outs nor the port's own output coming back
  // as an echo.
  EXPECT_EQ(received, 3);

  pty_.Close();  // gone while both sides keep going
  // What is tested here is that a hundred writes to a lost device come to an end; if one blocked,
  // join would hang.
  std::thread late(writer, 'c');
  late.join();
  // Has to come before the join. The reader sees it after its current read, which the time-out of
  // 10 ms keeps short.
  stop = true;
  reader.join();
}

}  // namespace
