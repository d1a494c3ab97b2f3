// The user's tools end to end: qxlog explains the traffic log the plug-in
// wrote in a real run with the same events the host showed; the host's
// --check-config passes a good profile and fails a bad one; qxpanel rejects
// a bad scenario with its file and line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tools/panel/panel_peer.h"

namespace {

using qxe2e::LogName;

using qxpanel::Bytes;

constexpr int kBoundMs = 30000;

// The native tools of this build sit beside the test driver.
std::string NativeTool(const std::string& name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : "";
  return path.substr(0, path.rfind('/') + 1) + name;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.find(needle) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// What follows "Mgrp:" (the display line without its time).
std::string FromMgrp(const std::string& line) {
  size_t at = line.find("Mgrp:");
  return at == std::string::npos ? line : line.substr(at);
}

Bytes Type1(uint8_t eventClass, uint8_t qualifier, uint8_t group, const std::string& text1) {
  qxpanel::Type1Event e;
  e.eventClass = eventClass;
  e.qualifier = qualifier;
  e.group = group;
  e.text1 = text1;
  e.text2 = "ZONE";
  return qxpanel::EventTelegram(e);
}

TEST(ToolsEndToEnd, QxlogExplainsThePluginsOwnLogWithTheEventsTheHostShowed) {
  std::string error;
  auto panel = qxpanel::PanelPeer::OpenPty(&error);
  ASSERT_TRUE(panel) << error;
  qxe2e::PortMapping port(panel->DevicePath());
  qxe2e::WorkDir dir;
  dir.MakeDir("log");
  dir.MakeDir("LOG");
  const std::string profile = "[Config]\nPort=" + port.name() +
                              "\nMode=96,N,8,1\nSendInit=0\nEnqIntervalSec=100000\n"
                              "WriteToLog=1\nWriteDebugToLog=1\nUseMGrpAsAlarmKey=1\n"
                              "IgnoreStoerung=1\n[WatchDog]\nWatchDogActive=0\n";
  dir.WriteProfile(profile);
  std::time_t started = std::time(nullptr);
  qxe2e::HostRun host(dir);
  host.MapPort(port);
  ASSERT_TRUE(host.Start());
  ASSERT_TRUE(panel->WaitForEnq(kBoundMs)) << host.Output();

  Bytes damaged = Type1(0x01, 0x00, 0x44, "SMOKE");
  damaged[59] ^= 0x01;  // SMOKE becomes SLOKE; the check byte no longer fits
  const std::vector<Bytes> frames = {
      Type1(0x01, 0x00, 0x12, "FIRE"),   // shown
      Type1(0x08, 0x00, 0x31, "FAULT"),  // dropped by IgnoreStoerung
      Type1(0x08, 0x01, 0x32, "FAULT"),  // shown: qualifier 01
      qxpanel::Frame({0x41, 0x42}),      // no event telegram
      damaged,                           // shown, and flagged by qxlog
  };
  size_t acks = 0;
  for (const Bytes& frame : frames) {
    ASSERT_TRUE(panel->Send(frame));
    ASSERT_TRUE(panel->WaitFor({qxpanel::kAck}, kBoundMs, 0, ++acks)) << host.Output();
  }
  ASSERT_TRUE(panel->Send({qxpanel::kDle, '?'}));
  ASSERT_TRUE(panel->WaitFor({qxpanel::kEnq}, kBoundMs, 0, 2)) << host.Output();
  ASSERT_TRUE(host.WaitForLine("Msg:SLOKE", kBoundMs)) << host.Output();
  host.Stop();

  std::vector<std::string> shown;
  for (const std::string& line : LinesWith(host.Output(), "  Mgrp:"))
    shown.push_back(FromMgrp(line));
  ASSERT_EQ(shown.size(), 3u) << host.Output();

  std::string log = LogName(started);
  ASSERT_TRUE(dir.Exists(log)) << log;
  std::string output;
  ASSERT_EQ(qxe2e::RunProgram(NativeTool("qxlog"), {"--profile", "QXPANELLINK.INI", log},
                              dir.path(), &output),
            0)
      << output;
  std::vector<std::string> explained;
  for (const std::string& line : LinesWith(output, "shown    "))
    explained.push_back(FromMgrp(line));
  EXPECT_EQ(explained, shown) << output;
  EXPECT_EQ(LinesWith(output, "dropped by IgnoreStoerung=1 (fault, qualifier 00)").size(), 1u)
      << output;
  EXPECT_EQ(LinesWith(output, "no event telegram: byte 9 is 00 (beyond the frame)").size(), 1u)
      << output;
  EXPECT_EQ(LinesWith(output, "suspect line noise").size(), 2u)
      << output;  // the frame, the summary
  EXPECT_NE(output.find("summary: 5 frames (3 events, 1 dropped, 1 no event telegram; 1 suspect "
                        "line noise, 0 cut short)"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("signs of life: 0 ENQ, 1 DLE \"?\""), std::string::npos) << output;
}

struct CheckCase {
  const char* profile;
  int exitCode;
  const char* expected;
};

TEST(ToolsEndToEnd, CheckConfigPassesAGoodProfileAndFailsOneThatCannotWork) {
  const CheckCase kCases[] = {
      {"[Config]\nPort=COM3\nProtocolTyp=2\n", 0,
       "0 errors, 0 warnings: the plug-in can work with this profile"},
      {"[Config]\nProtocolTyp=7\nPos1=400\n[MelderFilter]\nFilter2_From=4\n", 1,
       "error:   ProtocolTyp=7 is neither 1 nor 2"},
  };
  const std::string host = qxe2e::IsWin32() ? qxe2e::Tool("Viroror.exe") : qxe2e::Tool("qxhost");
  const std::string plugin = qxe2e::IsWin32() ? "QXPANELLINK.DLL" : "QXPANELLINK.so";
  for (const CheckCase& c : kCases) {
    qxe2e::WorkDir dir;
    dir.WriteProfile(c.profile);
    std::string output;
    EXPECT_EQ(qxe2e::RunProgram(host, {"--check-config", plugin}, dir.path(), &output), c.exitCode)
        << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    EXPECT_NE(output.find("PosM"), std::string::npos) << output;  // the whole table
    EXPECT_EQ(dir.Read("QXPANELLINK.INI"), c.profile);            // only read
  }
}

TEST(ToolsEndToEnd, QxpanelReportsEachAckWithItsLatencyAndTheFrameThatGotNone) {
  qxe2e::WorkDir dir;
  dir.MakeDir("LOG");
  // Two frames back to back: the receiver takes the second STX as the last
  // byte of the first frame, so only one ACK comes.
  dir.Write("two.scenario",
            "expect init within 30s\nack-wait 0\nframe 41 42 43\nframe 44 45 46\n"
            "expect ack within 2s\n");
  std::string output;
  int exitCode = -1;
  std::thread panel([&] {
    exitCode = qxe2e::RunProgram(NativeTool("qxpanel"),
                                 {"--pty", "--json", "--link", "panel.pty", "two.scenario"},
                                 dir.path(), &output);
  });
  char slave[256] = "";
  if (!qxe2e::WaitUntil([&] {
        ssize_t n = readlink(dir.File("panel.pty").c_str(), slave, sizeof slave - 1);
        if (n <= 0) return false;
        slave[n] = '\0';
        return true;
      })) {
    panel.join();
    FAIL() << "qxpanel made no link to its pty (exit " << exitCode << "):\n" << output;
  }
  qxe2e::PortMapping port(slave);
  dir.WriteProfile("[Config]\nPort=" + port.name() +
                   "\nMode=96,N,8,1\nSendInit=1\nEnqIntervalSec=100000\n[WatchDog]\n"
                   "WatchDogActive=0\n");
  qxe2e::HostRun host(dir);
  host.MapPort(port);
  ASSERT_TRUE(host.Start());
  panel.join();
  host.Stop();
  EXPECT_EQ(exitCode, 1) << output;
  EXPECT_EQ(LinesWith(output, "\"type\":\"init\"").size(), 1u) << output;
  std::vector<std::string> acks = LinesWith(output, "\"type\":\"ack\"");
  ASSERT_EQ(acks.size(), 1u) << output;
  EXPECT_NE(acks[0].find("\"frame\":1,\"latency_ms\":"), std::string::npos) << output;
  EXPECT_EQ(LinesWith(output, "\"type\":\"ack_missing\",\"frame\":2").size(), 1u) << output;
  EXPECT_EQ(LinesWith(output, "\"frames_sent\":2,\"frames_acked\":1,\"frames_missing\":1").size(),
            1u)
      << output;
}

TEST(ToolsEndToEnd, QxpanelRejectsABadScenarioWithFileAndLine) {
  qxe2e::WorkDir dir;
  dir.Write("bad.scenario", "# a comment\nenq\nevent1 class=XY\n");
  std::string output;
  EXPECT_EQ(
      qxe2e::RunProgram(NativeTool("qxpanel"), {"--pty", "bad.scenario"}, dir.path(), &output), 2);
  EXPECT_EQ(output, "bad.scenario:3: class is one hex byte, not \"XY\"\n");
}

}  // namespace
