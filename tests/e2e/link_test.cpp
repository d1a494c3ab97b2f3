// End to end over a pty: the stand-in host with the plug-in on one side, the
// panel peer on the other. The link's bytes, its polls and its traffic log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tools/panel/panel_peer.h"

namespace {

using qxe2e::LogName;
using qxe2e::Profile;

using qxpanel::Bytes;

constexpr int kBoundMs = 20000;

// The panel peer on a fresh pty, the port mapped to it, and a work directory.
class LinkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    peer_ = qxpanel::PanelPeer::OpenPty(&error);
    ASSERT_TRUE(peer_) << error;
    port_ = std::make_unique<qxe2e::PortMapping>(peer_->DevicePath());
    dir_.MakeDir("log");
    started_ = std::time(nullptr);
  }
  void StartHost(const std::string& profile, const qxe2e::PortMapping* port = nullptr) {
    dir_.WriteProfile(profile);
    host_ = std::make_unique<qxe2e::HostRun>(dir_);
    host_->MapPort(port ? *port : *port_);
    // A pipe of its own, so that hosts of tests running side by side do not meet.
    host_->AddArgs({"--pipe=QXLINK" + std::to_string(getpid()) + "_" + port_->name()});
    ASSERT_TRUE(host_->Start());
  }
  void TearDown() override {
    if (host_) host_->Stop();
  }
  // The traffic log of the run, should it have crossed midnight too.
  std::string TrafficLog() {
    std::string log = dir_.Read(LogName(started_));
    if (LogName(std::time(nullptr)) != LogName(started_))
      log += dir_.Read(LogName(std::time(nullptr)));
    return log;
  }
  std::string Diagnostics() {
    return "received: " + qxpanel::ToHex(peer_->Received()) + "\nhost:\n" + host_->Output() +
           qxe2e::DeviceHolders(peer_->DevicePath());
  }

  std::unique_ptr<qxpanel::PanelPeer> peer_;
  std::unique_ptr<qxe2e::PortMapping> port_;
  qxe2e::WorkDir dir_;
  std::unique_ptr<qxe2e::HostRun> host_;
  std::time_t started_ = 0;
};

// Sends `bytes` and waits until the plug-in has answered with `reply`
// (counted from what had arrived before); false after the bound.
bool Exchange(qxpanel::PanelPeer& peer, const Bytes& bytes, const Bytes& reply) {
  size_t before = peer.ReceivedCount();
  return peer.Send(bytes) && peer.WaitFor(reply, kBoundMs, before);
}

TEST_F(LinkEndToEnd, GreetsWithInitFrameAnswersDleQueryAcksEveryFrameAndLogsItAll) {
  StartHost(Profile(port_->name(),
                    "SendInit=1\nEnqIntervalSec=1000\nWriteToLog=1\nWriteDebugToLog=1\n"
                    "IgnoreAlarm=0\nProtocolTyp=1\n",
                    "WatchDogActive=0\n"));

  ASSERT_TRUE(peer_->WaitForBytes(qxpanel::kInitFrame.size(), kBoundMs)) << Diagnostics();
  EXPECT_EQ(peer_->Received(), qxpanel::kInitFrame) << Diagnostics();

  // DLE "?" is answered with one ENQ.
  ASSERT_TRUE(Exchange(*peer_, {qxpanel::kDle, '?'}, {qxpanel::kEnq})) << Diagnostics();

  // Every frame gets its ACK, an event telegram or not.
  const Bytes plain = qxpanel::Frame({0x41, 0x42, 0x43});
  qxpanel::Type1Event event;
  event.eventClass = 0x01;
  event.qualifier = 0x01;
  event.group = 0x12;
  event.text1 = "ABCDEFGHI";
  event.text2 = "JKLMNOPQR";
  event.text3 = "STUVWXYZ0";
  const Bytes telegram = qxpanel::EventTelegram(event);
  ASSERT_TRUE(Exchange(*peer_, plain, {qxpanel::kAck})) << Diagnostics();
  ASSERT_TRUE(Exchange(*peer_, telegram, {qxpanel::kAck})) << Diagnostics();
  ASSERT_TRUE(Exchange(*peer_, plain, {qxpanel::kAck})) << Diagnostics();
  EXPECT_TRUE(host_->WaitForLine("Mgrp:12 Alr:8000 Msg:ABCDEFGHI/JKLMNOPQR/STUVWXYZ0", kBoundMs))
      << Diagnostics();

  // A panel ENQ is not answered: after it, the next frame brings only its ACK.
  ASSERT_TRUE(peer_->SendEnq());
  ASSERT_TRUE(Exchange(*peer_, plain, {qxpanel::kAck})) << Diagnostics();

  Bytes expected = qxpanel::kInitFrame;
  for (uint8_t b : {qxpanel::kEnq, qxpanel::kAck, qxpanel::kAck, qxpanel::kAck, qxpanel::kAck})
    expected.push_back(b);
  EXPECT_EQ(qxpanel::ToHex(peer_->Received()), qxpanel::ToHex(expected));
  EXPECT_EQ(host_->CountLines("Waiting for incoming data..."), 1) << host_->Output();

  auto frameEntries = [](const Bytes& frame) {
    return "DATL: " + std::to_string(frame[1]) + "\nRead chars " + std::to_string(frame.size()) +
           "\n" + qxpanel::ToHex(frame) + " \nSending ACK\n";
  };
  const std::string expectedLog = "?\nDLE Received\n" + frameEntries(plain) +
                                  frameEntries(telegram) + frameEntries(plain) +
                                  "\x05\nENQ Received\n" + frameEntries(plain);
  EXPECT_TRUE(qxe2e::WaitUntil([&] { return TrafficLog() == expectedLog; }, kBoundMs))
      << "log:\n"
      << TrafficLog() << "\nexpected:\n"
      << expectedLog;
}

TEST_F(LinkEndToEnd, PollsEveryEnqIntervalWhileTheWatchdogTicks) {
  StartHost(Profile(port_->name(), "SendInit=1\nEnqIntervalSec=2\nWriteToLog=1\n",
                    "WatchDogActive=1\nTimeout=15\n"));
  ASSERT_TRUE(peer_->WaitForInitFrame(kBoundMs)) << Diagnostics();
  const size_t afterGreeting = qxpanel::kInitFrame.size();
  ASSERT_TRUE(peer_->WaitFor({qxpanel::kEnq}, 30000, afterGreeting, 5)) << Diagnostics();

  // Each poll waits for two of the watchdog's seconds: polling on every pass
  // would send them milliseconds apart, a poll per tick one second apart.
  // Nothing but polls follows the greeting: the watchdog's limit is 30 minutes away.
  const std::vector<qxpanel::ReceivedByte> record = peer_->Record();
  std::vector<qxpanel::Clock::time_point> polls;
  for (size_t i = afterGreeting; i < record.size(); ++i) {
    EXPECT_EQ(record[i].byte, qxpanel::kEnq) << "byte " << i << "\n" << Diagnostics();
    polls.push_back(record[i].at);
  }
  for (size_t i = 1; i < polls.size(); ++i) {
    double gap = std::chrono::duration<double>(polls[i] - polls[i - 1]).count();
    EXPECT_GT(gap, 1.5) << "between polls " << i - 1 << " and " << i;
    EXPECT_LT(gap, 6.0) << "between polls " << i - 1 << " and " << i;
  }
  EXPECT_EQ(TrafficLog(), "");  // polls are not traffic entries
}

TEST_F(LinkEndToEnd, AMissingPortIsReportedAndNothingIsSent) {
  qxe2e::PortMapping missing("/dev/qx-no-such-port");
  StartHost(Profile(missing.name(), "SendInit=1\n", "WatchDogActive=0\n"), &missing);
  EXPECT_TRUE(host_->WaitForLine("Cannot open " + missing.name() + ".", kBoundMs))
      << host_->Output();
  // The plug-in's line stays as it is; the host's standard error says why.
  const std::vector<std::string> lines = host_->Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Cannot open " + missing.name() + "."),
            lines.end())
      << host_->Output();
  const std::regex reason(missing.name() + R"(: cannot open \S+: \S.*)");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return std::regex_match(line, reason);
  })) << host_->Output();
  EXPECT_EQ(host_->CountLines("Waiting for incoming data..."), 0) << host_->Output();
  EXPECT_TRUE(host_->Running());
}

// One host per port, as Windows opens a COM port for one program only: a
// second host on the same port shows "Cannot open COMn." and says which
// program holds it, and the first keeps every frame. (Wine lets programs
// share a COM port, so under Wine the second would run beside the first.)
TEST_F(LinkEndToEnd, ASecondHostOnThePortCannotOpenItAndTheFirstKeepsTheLine) {
  if (qxe2e::IsWin32()) GTEST_SKIP() << "Wine shares a COM port between programs";
  const std::string profile =
      Profile(port_->name(), "SendInit=1\nEnqIntervalSec=1000\n", "WatchDogActive=0\n");
  StartHost(profile);
  ASSERT_TRUE(peer_->WaitForInitFrame(kBoundMs)) << Diagnostics();

  qxe2e::WorkDir otherDir;
  otherDir.WriteProfile(profile);
  qxe2e::HostRun second(otherDir);
  second.MapPort(*port_);
  second.AddArgs({"--pipe=QXLINK2" + std::to_string(getpid()) + "_" + port_->name()});
  ASSERT_TRUE(second.Start());
  EXPECT_TRUE(second.WaitForLine("Cannot open " + port_->name() + ".", kBoundMs))
      << second.Output();
  EXPECT_TRUE(second.WaitForLine("another program holds the port", kBoundMs)) << second.Output();
  EXPECT_NE(second.Output().find("(qxhost)"), std::string::npos) << second.Output();

  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(
        Exchange(*peer_, qxpanel::Frame({0x41, static_cast<uint8_t>(0x30 + i)}), {qxpanel::kAck}))
        << Diagnostics();
  EXPECT_EQ(peer_->CountByte(qxpanel::kAck), 5u) << Diagnostics();
  EXPECT_EQ(second.Stop(), 0) << second.Output();
}

}  // namespace
