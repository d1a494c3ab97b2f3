// The user's tools end to end, in the flavour under test (the Win32 tools
// under Wine): qxlog explains the traffic log the plug-in wrote in a real run
// with the same events the host showed; qxcheck and the host's
// --check-config pass a complete installation and fail a broken one; the
// loopback self-test of qxpanel tells a working line from a broken one;
// every tool prints the build's version; qxpanel rejects a bad scenario
// with its file and line; every program names itself on a bad option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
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
  // readlink writes no terminating zero, so the string is built from the returned length. Should
  // the call fail, path is empty: rfind gives npos, npos + 1 wraps to 0, and the bare tool name
  // comes back without a folder.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : "";
  return path.substr(0, path.rfind('/') + 1) + name;
}

// Gives the lines of `text` that contain `needle`, in their order and without the newline; a line
// with two hits is listed once. A last line without a newline counts too: end is then set to the
// text's size, and start = end + 1 ends the loop.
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
  // A line without the mark comes back whole, so a comparison that fails shows the odd line
  // instead of an empty string.
  size_t at = line.find("Mgrp:");
  return at == std::string::npos ? line : line.substr(at);
}

// Builds an event telegram whose second text is the same throughout; the callers vary just what
// decides between shown and dropped, plus the group and first text that tell the events apart.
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
  // With SendInit=0 the plug-in greets with an ENQ, and the long interval and the idle watchdog
  // keep polls away. The ENQs on the line are therefore countable: one greeting, then one answer
  // to the DLE query.
  const std::string profile = "[Config]\nPort=" + port.name() +
                              "\nMode=96,N,8,1\nSendInit=0\nEnqIntervalSec=100000\n"
                              "WriteToLog=1\nWriteDebugToLog=1\nUseMGrpAsAlarmKey=1\n"
                              "IgnoreStoerung=1\n[WatchDog]\nWatchDogActive=0\n";
  dir.WriteProfile(profile);
  std::time_t started = std::time(nullptr);
  qxe2e::HostRun host(dir);
  host.MapPort(port);
  ASSERT_TRUE(host.Start());
  // The greeting shows that the plug-in has the port open; frames are sent after it, not before.
  ASSERT_TRUE(panel->WaitForEnq(kBoundMs)) << host.Output();

  Bytes damaged = Type1(0x01, 0x00, 0x44, "SMOKE");
  // The flipped bit turns M (4D) into L (4C). Index 59 is the second character of text1, so the
  // telegram stays a readable event and nothing but the check byte can give the damage away.
  damaged[59] ^= 0x01;  // SMOKE becomes SLOKE; the check byte no longer fits
  // The mix fixes the numbers tested below: five frames, of which groups 12, 32 and 44 are shown,
  // 31 is dropped and the short one is no event.
  const std::vector<Bytes> frames = {
      Type1(0x01, 0x00, 0x12, "FIRE"),   // shown
      Type1(0x08, 0x00, 0x31, "FAULT"),  // dropped by IgnoreStoerung
      Type1(0x08, 0x01, 0x32, "FAULT"),  // shown: qualifier 01
      qxpanel::Frame({0x41, 0x42}),      // no event telegram
      damaged,                           // shown, and flagged by qxlog
  };
  // The wait counts ACKs from the start of the record, so the count asked for grows with the
  // frames: one after the first, five after the last. Waiting before the next send also keeps two
  // frames from running into each other, which would cost an ACK.
  size_t acks = 0;
  for (const Bytes& frame : frames) {
    ASSERT_TRUE(panel->Send(frame));
    ASSERT_TRUE(panel->WaitFor({qxpanel::kAck}, kBoundMs, 0, ++acks)) << host.Output();
  }
  ASSERT_TRUE(panel->Send({qxpanel::kDle, '?'}));
  // The second ENQ is meant: the first was the greeting, and a count of 1 would be met before the
  // query was answered.
  ASSERT_TRUE(panel->WaitFor({qxpanel::kEnq}, kBoundMs, 0, 2)) << host.Output();
  // An ACK says that the frame was received, not that its event has been displayed, so the last
  // event's line is waited for as well before the host is stopped.
  ASSERT_TRUE(host.WaitForLine("Msg:SLOKE", kBoundMs)) << host.Output();
  // The receiver writes the DLE "?" entry after its ENQ has left.
  EXPECT_TRUE(qxe2e::WaitUntil(
      [&] { return dir.Read(LogName(started)).find("\n?\n") != std::string::npos; }, kBoundMs))
      << dir.Read(LogName(started));
  host.Stop();

  std::vector<std::string> shown;
  // The needle's two leading spaces belong to the display line, where a time stands before
  // "Mgrp:". FromMgrp cuts that time off, since it would differ from qxlog's rendering.
  for (const std::string& line : LinesWith(host.Output(), "  Mgrp:"))
    shown.push_back(FromMgrp(line));
  ASSERT_EQ(shown.size(), 3u) << host.Output();

  std::string log = LogName(started);
  ASSERT_TRUE(dir.Exists(log)) << log;
  std::string output;
  // qxlog gets the profile the host ran with; settings such as IgnoreStoerung decide what is
  // shown, so another profile could give another list for the same log.
  ASSERT_EQ(qxe2e::RunProgram(NativeTool("qxlog"), {"--profile", "QXPANELLINK.INI", log},
                              dir.path(), &output),
            0)
      << output;
  std::vector<std::string> explained;
  for (const std::string& line : LinesWith(output, "shown    "))
    explained.push_back(FromMgrp(line));
  // Comparing the vectors checks the order and the number of events as well as their text.
  EXPECT_EQ(explained, shown) << output;
  EXPECT_EQ(LinesWith(output, "dropped by IgnoreStoerung=1 (fault, qualifier 00)").size(), 1u)
      << output;
  EXPECT_EQ(LinesWith(output, "no event telegram: byte 9 is 00 (beyond the frame)").size(), 1u)
      << output;
  EXPECT_EQ(LinesWith(output, "suspect line noise").size(), 2u)
      << output;  // the frame, the summary
  // The three kinds add up to the five frames (3 + 1 + 1). The noisy frame is counted among the
  // events, so the figure after the semicolon is not a sixth frame.
  EXPECT_NE(output.find("summary: 5 frames (3 events, 1 dropped, 1 no event telegram; 1 suspect "
                        "line noise, 0 cut short)"),
            std::string::npos)
      << output;
  // The signs of life are those the panel sent: one DLE query and no ENQ. The two ENQs that went
  // the other way do not count.
  EXPECT_NE(output.find("signs of life: 0 ENQ, 1 DLE \"?\""), std::string::npos) << output;

  if (qxe2e::IsWin32()) {
    // The Windows decoder on the same log says the same, line for line.
    std::string windows;
    ASSERT_EQ(qxe2e::RunProgram(qxe2e::Tool("qxlog"), {"--profile", "QXPANELLINK.INI", log},
                                dir.path(), &windows),
              0)
        << windows;
    // The Windows program ends its lines with CR LF; without the CRs its output must equal the
    // native one byte for byte.
    std::string crlfLess;
    for (char c : windows)
      if (c != '\r') crlfLess += c;
    EXPECT_EQ(crlfLess, output);
  }
}

// The version text of the build under test (its generated header, beside
// its bin/ folder): the Win32 build may be older than this driver.
std::string BuildVersion() {
  std::ifstream in(qxe2e::BinDir() + "/../generated/qx_version.h");
  std::string line, prefix = "#define QX_VERSION_TEXT \"";
  // rfind with position 0 tests whether the line starts with the prefix. The prefix ends in the
  // opening quote, and the extra - 1 drops the closing one: with a 25-character prefix, a
  // 29-character line ending in "1.2" leaves 29 - 25 - 1 = 3 characters.
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0)
      return line.substr(prefix.size(), line.size() - prefix.size() - 1);
  // The text returned here matches no tool's output, so the comparisons fail and their messages
  // name the header that was looked for.
  return "(no generated/qx_version.h beside " + qxe2e::BinDir() + ")";
}

std::string HostProgram() {
  return qxe2e::IsWin32() ? qxe2e::Tool("Viroror.exe") : qxe2e::Tool("qxhost");
}

TEST(ToolsEndToEnd, EveryToolAndTheHostPrintTheBuildsVersion) {
  qxe2e::WorkDir dir;
  for (const char* tool : {"qxlog", "qxpanel", "qxpipe", "qxcheck"}) {
    std::string output;
    EXPECT_EQ(qxe2e::RunProgram(qxe2e::Tool(tool), {"--version"}, dir.path(), &output), 0)
        << tool << ": " << output;
    EXPECT_EQ(output.substr(0, output.find_first_of("\r\n")),
              std::string(tool) + " " + BuildVersion());
  }
  // The host also names the C++ ABI of the module, read from its file.
  const std::string module = qxe2e::IsWin32() ? "QXPANELLINK.DLL" : "QXPANELLINK.so";
  std::filesystem::copy_file(qxe2e::PluginUnderTest(), dir.File(module));
  std::string output;
  EXPECT_EQ(qxe2e::RunProgram(HostProgram(), {"--version", module}, dir.path(), &output), 0)
      << output;
  const std::string host = qxe2e::IsWin32() ? "Viroror " : "qxhost ";
  EXPECT_NE(output.find(host + BuildVersion()), std::string::npos) << output;
  EXPECT_NE(output.find("plug-in " + module + ": " + qxe2e::ClaimedAbi() + " C++ ABI (imports "),
            std::string::npos)
      << output;
}

// A complete host installation in `dir` whose port is `port`.
void Install(const qxe2e::WorkDir& dir, const qxe2e::PortMapping& port) {
  dir.WriteProfile("[Config]\nPort=" + port.name() + "\nMode=96,N,8,1\nProtocolTyp=2\n");
  dir.MakeDir("LOG");
  // File names are case-sensitive natively, so the link makes both spellings lead to one folder.
  // Its target is relative and resolves inside `dir`; under Wine the two spellings already meet.
  if (!qxe2e::IsWin32()) symlink("LOG", dir.File("log").c_str());
  dir.InstallArgRecorder("QXPANELLINK.BAT", "calls.txt");
  dir.InstallArgRecorder("qxarun.cmd", "calls.txt");
}

// One state of the installation: breakIt changes what Install has just set up, and both checking
// programs must then end with exitCode and print each text in `expected`, which may be part of a
// line.
struct CheckCase {
  const char* what;
  std::function<void(const qxe2e::WorkDir&)> breakIt;
  int exitCode;
  std::vector<std::string> expected;
  bool nativeOnly = false;
};

TEST(ToolsEndToEnd, QxcheckAndCheckConfigPassACompleteInstallationAndFailABrokenOne) {
  std::string error;
  auto panel = qxpanel::PanelPeer::OpenPty(&error);
  ASSERT_TRUE(panel) << error;
  qxe2e::PortMapping port(panel->DevicePath());
  // Natively nothing but the program under test may hold the port; this
  // driver holds it only in the case that asks for it.
  if (!qxe2e::IsWin32()) panel->ReleaseSlave();
  // Set by the last case through its capture and closed after the loop, so the port stays held
  // while both programs look at it. That case has to stay last: the cases share one port, and a
  // later one would find it held too. It stays -1 where the case is skipped.
  int heldFd = -1;
  const CheckCase kCases[] = {
      {"complete",
       [](const qxe2e::WorkDir&) {},
       0,
       {"0 errors, 0 warnings: the plug-in can work with this installation"}},
      {"broken",
       [](const qxe2e::WorkDir& dir) {
         // remove deletes a folder only if it is empty, as Install leaves LOG.
         std::filesystem::remove(dir.File("LOG"));
         std::filesystem::remove(dir.File("QXPANELLINK.BAT"));
         // Neither port setting is in [Config]: COM3 stands before any section and COM4 in a
         // misspelt one. The expected message therefore speaks of COM2, a port the profile does
         // not name. Mode is missing as well, which brings the finding about even parity.
         dir.WriteProfile("Port=COM3\n[Config]\nProtocolTyp=7\n[Konfig]\nPort=COM4\n");
       },
       1,
       {"error:   LOG is missing", "error:   QXPANELLINK.BAT is missing",
        "error:   ProtocolTyp=7 is neither 1 nor 2", "stands before any section",
        "[Konfig] is no section of the plug-in",
        "the settings dialog's Ok would write 96,E,8,1 (even parity)", "error:   Port=COM2: "}},
      {"a port another program holds",
       [&](const qxe2e::WorkDir&) { heldFd = open(port.device().c_str(), O_RDWR | O_NOCTTY); },
       0,
       {" is open in another program too (process " + std::to_string(getpid()) + " (",
        "0 errors, 1 warning: the plug-in can work with this installation"},
       true},
  };
  const std::string module = qxe2e::IsWin32() ? "QXPANELLINK.DLL" : "QXPANELLINK.so";
  // Natively the port's device is named on the command line; under Wine the
  // mapping is a link in the prefix.
  std::vector<std::string> mapping;
  if (!qxe2e::IsWin32()) mapping = {"--port", port.name() + "=" + port.device()};
  for (const CheckCase& c : kCases) {
    if (c.nativeOnly && qxe2e::IsWin32()) continue;
    // A new directory for each case keeps one case's damage out of the next.
    qxe2e::WorkDir dir;
    Install(dir, port);
    c.breakIt(dir);
    // Read after breakIt, so that the comparison at the end of the loop is with the profile as the
    // programs found it.
    const std::string profile = dir.Read("QXPANELLINK.INI");
    std::vector<std::string> checkArgs = mapping, hostArgs = mapping;
    checkArgs.push_back(".");
    hostArgs.insert(hostArgs.end(), {"--check-config", module});
    // Both programs are held to the same exit code and the same findings; they differ in their
    // arguments, a folder for qxcheck and the module's name for the host.
    for (const auto& [program, args] : {std::make_pair(qxe2e::Tool("qxcheck"), checkArgs),
                                        std::make_pair(HostProgram(), hostArgs)}) {
      std::string output;
      EXPECT_EQ(qxe2e::RunProgram(program, args, dir.path(), &output), c.exitCode)
          << c.what << " " << program << ":\n"
          << output;
      EXPECT_NE(output.find("Checked with QX Panel Link " + BuildVersion()), std::string::npos)
          << output;
      for (const std::string& finding : c.expected)
        EXPECT_NE(output.find(finding), std::string::npos)
            << c.what << " " << program << ": " << finding << "\n"
            << output;
      EXPECT_NE(output.find("PosM"), std::string::npos) << output;  // the whole table
      EXPECT_EQ(dir.Read("QXPANELLINK.INI"), profile);              // only read
    }
  }
  if (heldFd >= 0) close(heldFd);
}

// Commissioning: qxlog --follow shows the link live from the log a running
// host writes (natively, and in the Win32 flavour the Windows qxlog beside
// the native one while the host under Wine appends), and ends with Ctrl+C
// with the summary; the tools print the panel's Windows-1252 letters in the
// console's encoding; qxcheck --report writes a record to file.

// The log's letters as they reach a reader: a panel's "STÖRUNG".
const std::string kStoerung1252 = "ST\xD6RUNG";
const std::string kStoerungUtf8 = "ST\xC3\x96RUNG";

TEST(ToolsEndToEnd, QxlogFollowShowsTheLinkLiveWhileTheHostWritesTheLog) {
  std::string error;
  auto panel = qxpanel::PanelPeer::OpenPty(&error);
  ASSERT_TRUE(panel) << error;
  qxe2e::PortMapping port(panel->DevicePath());
  qxe2e::WorkDir dir;
  dir.MakeDir("log");
  dir.MakeDir("LOG");
  dir.WriteProfile("[Config]\nPort=" + port.name() +
                   "\nMode=96,N,8,1\nSendInit=0\nEnqIntervalSec=100000\nWriteToLog=1\n"
                   "IgnoreStoerung=1\n[WatchDog]\nWatchDogActive=1\nTimeout=15\n");
  const std::vector<std::string> follow = {"--follow",       "--profile", "QXPANELLINK.INI",
                                           "--status-every", "1s",        "log"};
  struct Follower {
    const char* what;
    std::unique_ptr<qxe2e::ToolRun> run;
    std::string texts;  // how the event's text comes out
  };
  std::vector<Follower> followers;
  std::vector<std::string> native = {"LC_ALL=C.UTF-8", NativeTool("qxlog")};
  native.insert(native.end(), follow.begin(), follow.end());
  followers.push_back({"native qxlog on a UTF-8 locale",
                       std::make_unique<qxe2e::ToolRun>("/usr/bin/env", native, dir.path()),
                       kStoerungUtf8});
  // Into a pipe, as into a file, the Windows tool writes the bytes as they are.
  if (qxe2e::IsWin32())
    followers.push_back({"Windows qxlog under Wine",
                         std::make_unique<qxe2e::ToolRun>(qxe2e::Tool("qxlog"), follow, dir.path()),
                         kStoerung1252});
  for (Follower& f : followers) {
    ASSERT_TRUE(f.run->started()) << f.what;
    // There is no log yet: it waits for the one the plug-in creates.
    EXPECT_TRUE(f.run->WaitForOutput("waiting for log", 1, kBoundMs)) << f.what << f.run->Output();
  }

  qxe2e::HostRun host(dir);
  host.MapPort(port);
  ASSERT_TRUE(host.Start());
  ASSERT_TRUE(panel->WaitForEnq(kBoundMs)) << host.Output();
  ASSERT_TRUE(panel->Send({qxpanel::kEnq}));
  size_t acks = 0;
  for (const Bytes& frame :
       {Type1(0x01, 0x00, 0x12, kStoerung1252), Type1(0x08, 0x00, 0x31, "FAULT")}) {
    ASSERT_TRUE(panel->Send(frame));
    ASSERT_TRUE(panel->WaitFor({qxpanel::kAck}, kBoundMs, 0, ++acks)) << host.Output();
  }
  ASSERT_TRUE(panel->Send({qxpanel::kDle, '?'}));
  ASSERT_TRUE(panel->WaitFor({qxpanel::kEnq}, kBoundMs, 0, 2)) << host.Output();

  for (Follower& f : followers) {
    SCOPED_TRACE(f.what);
    ASSERT_TRUE(f.run->WaitForOutput("DLE \"?\" from the panel", 1, kBoundMs)) << f.run->Output();
    // A status line after the last sign of life.
    const std::string before = f.run->Output();
    int statuses = 0;
    for (size_t at = before.find(" last sign of life "); at != std::string::npos;
         at = before.find(" last sign of life ", at + 1))
      ++statuses;
    EXPECT_TRUE(f.run->WaitForOutput(" last sign of life ", statuses + 1, kBoundMs))
        << f.run->Output();
    EXPECT_EQ(f.run->Interrupt(kBoundMs), 0) << f.run->Output();
    std::string output = f.run->Output();
    for (char& c : output)
      if (c == '\r') c = ' ';
    // Each entry with the time it was seen, explained as qxlog explains a log.
    const std::vector<std::string> kEntries = {
        "line 1     ENQ from the panel: a sign of life",
        "frame, 87 bytes: event (alarm), alarm number 8000",
        "texts \"" + f.texts + "\" \"ZONE\" \"\"",
        "frame, 87 bytes: dropped by IgnoreStoerung=1 (fault, qualifier 00)",
        "DLE \"?\" from the panel: a sign of life, answered with ENQ",
    };
    for (const std::string& entry : kEntries) {
      std::vector<std::string> lines = LinesWith(output, entry);
      ASSERT_EQ(lines.size(), 1u) << entry << "\n" << output;
      if (entry.rfind("texts", 0) != 0) {  // the first line of an entry carries the time
        EXPECT_EQ(lines[0].find_first_not_of("0123456789:"), 8u) << lines[0];
      }
    }
    EXPECT_NE(output.find(" s; 2 frames, 1 event since "), std::string::npos) << output;
    // 30 min after the last sign of life (the unit tests count it in simulated time).
    EXPECT_TRUE(output.find("; watchdog limit in 29 min") != std::string::npos ||
                output.find("; watchdog limit in 30 min 0 s") != std::string::npos)
        << output;
    EXPECT_NE(output.find("summary: 2 frames (1 event, 1 dropped, 0 no event telegram; 0 suspect "
                          "line noise, 0 cut short)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("dropped by rule: IgnoreStoerung 1"), std::string::npos) << output;
    EXPECT_NE(output.find("signs of life: 1 ENQ, 1 DLE \"?\""), std::string::npos) << output;
  }
  host.Stop();
}

TEST(ToolsEndToEnd, TheToolsPrintThePanelsLettersInTheConsolesEncoding) {
  qxe2e::WorkDir dir;
  dir.MakeDir("log");
  std::string dump;
  for (uint8_t b : Type1(0x01, 0x00, 0x12, kStoerung1252)) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", b);
    dump += hex;
  }
  dir.Write("log/QXPANELLINK_2212.LOG", dump + "\n");
  dir.WriteProfile("[Config]\nPort=ST\xD6R\n");
  const std::string log = "log/QXPANELLINK_2212.LOG";
  // The Windows tools through a console: a pty, which Wine makes one.
  auto inConsole = [](const std::string& tool, const std::string& args) {
    std::string command = "env";
    for (const std::string& e : qxe2e::WineEnvironment()) command += " '" + e + "'";
    return std::vector<std::string>{"-qec", command + " wine '" + tool + "' " + args, "/dev/null"};
  };
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string expected, unexpected;
    bool win32Only = false;
  };
  const std::vector<Case> kCases = {
      {"a UTF-8 locale",
       "/usr/bin/env",
       {"LC_ALL=C.UTF-8", NativeTool("qxlog"), log},
       "\"" + kStoerungUtf8 + "\"",
       kStoerung1252},
      {"--raw",
       "/usr/bin/env",
       {"LC_ALL=C.UTF-8", NativeTool("qxlog"), "--raw", log},
       "\"" + kStoerung1252 + "\"",
       kStoerungUtf8},
      {"a locale that is not UTF-8",
       "/usr/bin/env",
       {"LC_ALL=C", NativeTool("qxlog"), log},
       "\"" + kStoerung1252 + "\"",
       kStoerungUtf8},
      {"qxcheck, the profile's letters",
       "/usr/bin/env",
       {"LC_ALL=C.UTF-8", NativeTool("qxcheck"), "--no-port"},
       "ST\xC3\x96R",
       "ST\xD6R"},
      {"the Windows console", "/usr/bin/script", inConsole(qxe2e::Tool("qxlog"), log),
       "\"" + kStoerungUtf8 + "\"", kStoerung1252, true},
      {"the Windows console, qxcheck", "/usr/bin/script",
       inConsole(qxe2e::Tool("qxcheck"), "--no-port"), "ST\xC3\x96R", "ST\xD6R", true},
  };
  for (const Case& c : kCases) {
    if (c.win32Only && !qxe2e::IsWin32()) continue;
    std::string output;
    qxe2e::RunProgram(c.program, c.args, dir.path(), &output);
    EXPECT_NE(output.find(c.expected), std::string::npos) << c.what << ":\n" << output;
    EXPECT_EQ(output.find(c.unexpected), std::string::npos) << c.what << ":\n" << output;
  }
}

TEST(ToolsEndToEnd, QxcheckReportWritesARecordToFile) {
  std::string error;
  auto panel = qxpanel::PanelPeer::OpenPty(&error);
  ASSERT_TRUE(panel) << error;
  qxe2e::PortMapping port(panel->DevicePath());
  if (!qxe2e::IsWin32()) panel->ReleaseSlave();
  qxe2e::WorkDir dir;
  Install(dir, port);
  dir.Write("LOG/QXPANELLINK_2212.LOG", "\x05\n?\n");
  std::vector<std::string> args = {"--plugin", qxe2e::PluginUnderTest(),  "--report", "record.md",
                                   "--log",    "LOG/QXPANELLINK_2212.LOG"};
  if (!qxe2e::IsWin32()) args.insert(args.end(), {"--port", port.name() + "=" + port.device()});
  std::string output;
  ASSERT_EQ(qxe2e::RunProgram(qxe2e::Tool("qxcheck"), args, dir.path(), &output), 0) << output;
  // The delivery line heads the check's text.
  std::vector<std::string> lines = LinesWith(output, "");
  ASSERT_GE(lines.size(), 3u) << output;
  EXPECT_EQ(lines[2].rfind("Events with qualifier 00: delivers alarm / drops quiescent state, "
                           "report, pre-alarm, fault, organisation, and any event in inspection, "
                           "maintenance or revision",
                           0),
            0u)
      << output;
  EXPECT_NE(output.find("The record of this check: record.md"), std::string::npos) << output;

  const std::string record = dir.Read("record.md");
  const bool microsoft = qxe2e::ClaimedAbi() == "Microsoft";
  const std::string version =
      qxe2e::IsWin32() ? "version " + BuildVersion().substr(0, BuildVersion().find('+')) +
                             ", product version " + BuildVersion() + ", \"QX Panel Link plug-in, " +
                             (microsoft ? "Microsoft" : "GNU") + " C++ ABI, for the "
                       : std::string("version: none in the file (no version resource)");
  for (const std::string& part : {
           std::string("| PC | "),
           std::string(
               "| Result | 0 errors, 0 warnings: the plug-in can work with this installation |"),
           version,
           std::string(microsoft ? "<br>Microsoft C++ ABI (imports " : "<br>GNU C++ ABI (imports "),
           std::string("| Port, Mode | " + port.name() + ", 96,N,8,1 |"),
           std::string("| Telegram layout | 2 (ProtocolTyp=2)"),
           std::string("| fault | 08 | **dropped** | IgnoreStoerung=1 |"),
           std::string("## Findings\n\nNone.\n"),
           std::string("signs of life: 1 ENQ, 1 DLE \"?\"; watchdog alarms: 0"),
       })
    EXPECT_NE(record.find(part), std::string::npos) << part << "\n" << record;
}

// The far end of a line for the loopback test: bytes that come in on `from`
// go out on `to`, changed by `wire` (a wire that garbles them, or none).
class Wire {
 public:
  // The thread starts in the initialiser and keeps references to both peers, so they must outlive
  // the Wire. `done` counts the bytes already passed on; a pass waits for one more, then takes
  // whatever has arrived since. The wait is limited to 20 ms so that a quiet line does not keep
  // the thread from seeing stop_.
  Wire(qxpanel::PanelPeer& from, qxpanel::PanelPeer& to, std::function<uint8_t(uint8_t)> wire)
      : thread_([this, &from, &to, wire] {
          size_t done = 0;
          while (!stop_) {
            if (!from.WaitForBytes(done + 1, 20)) continue;
            qxpanel::Bytes out;
            for (const qxpanel::ReceivedByte& r : from.RecordFrom(done))
              out.push_back(wire(r.byte));
            done += out.size();
            to.Send(out);
          }
        }) {}
  ~Wire() {
    // The flag must be set before the join, or the loop would go on and the join would not return.
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_ because members are initialised in that order: the thread reads this
  // flag as soon as it runs.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ToolsEndToEnd, QxpanelLoopbackTellsAWorkingLineFromABrokenOne) {
  const auto same = [](uint8_t b) { return b; };
  // Clears the top bit, which changes the 128 values from 80 to FF and leaves 00 to 7F alone. The
  // first one hit is 80, which becomes 00, as the expected message says.
  const auto sevenBits = [](uint8_t b) { return static_cast<uint8_t>(b & 0x7F); };
  struct LoopCase {
    const char* what;
    bool twoPorts;
    std::function<uint8_t(uint8_t)> wire;  // null: nothing comes back
    int exitCode;
    const char* expected;
  };
  const LoopCase kCases[] = {
      {"TX wired to RX", false, same, 0, "all came back unchanged"},
      {"nothing wired", false, nullptr, 1, "nothing came back: the wiring does not bring TX to RX"},
      {"a far end with 7 data bits", false, sevenBits, 1,
       "128 of 257 bytes came back changed (the first: sent 80, got 00)"},
      {"two ports over a null-modem cable", true, same, 0, "all came back unchanged"},
  };
  for (const LoopCase& c : kCases) {
    std::string error;
    auto a = qxpanel::PanelPeer::OpenPty(&error);
    ASSERT_TRUE(a) << error;
    auto b = qxpanel::PanelPeer::OpenPty(&error);
    ASSERT_TRUE(b) << error;
    qxe2e::PortMapping portA(a->DevicePath()), portB(b->DevicePath());
    // Declared after the peers and so destroyed before them: the threads have ended by the time
    // the peers they refer to go away.
    std::unique_ptr<Wire> ab, ba;
    if (c.wire && c.twoPorts) {
      ab = std::make_unique<Wire>(*a, *b, c.wire);
      ba = std::make_unique<Wire>(*b, *a, c.wire);
    } else if (c.wire) {
      // With the same peer on both sides, what the program sends comes back on its own port, as if
      // TX were joined to RX.
      ab = std::make_unique<Wire>(*a, *a, c.wire);
    }
    auto device = [](const qxe2e::PortMapping& p) {
      return qxe2e::IsWin32() ? p.name() : p.device();
    };
    std::vector<std::string> args = {"--device", device(portA), "--mode", "96,N,8,1", "--loopback"};
    if (c.twoPorts) args.insert(args.end(), {"--to", device(portB)});
    qxe2e::WorkDir dir;
    std::string output;
    EXPECT_EQ(qxe2e::RunProgram(qxe2e::Tool("qxpanel"), args, dir.path(), &output), c.exitCode)
        << c.what << ":\n"
        << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << c.what << ":\n" << output;
    if (c.twoPorts) {
      // A cable between two ports is tested in both directions, and each direction reports a line
      // of its own.
      EXPECT_EQ(LinesWith(output, "all came back unchanged").size(), 2u) << output;  // both ways
    }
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
  // RunProgram returns when qxpanel has ended, but the scenario needs a host that is started
  // further down, hence the thread. It writes exitCode and output, which are read here after the
  // join.
  std::thread panel([&] {
    exitCode = qxe2e::RunProgram(NativeTool("qxpanel"),
                                 {"--pty", "--json", "--link", "panel.pty", "two.scenario"},
                                 dir.path(), &output);
  });
  // One byte is kept back for the terminator, which readlink does not write. The link appears once
  // qxpanel has made its pty, so a failed read means try again.
  char slave[256] = "";
  if (!qxe2e::WaitUntil([&] {
        ssize_t n = readlink(dir.File("panel.pty").c_str(), slave, sizeof slave - 1);
        if (n <= 0) return false;
        slave[n] = '\0';
        return true;
      })) {
    // The join comes before FAIL, which returns from the test: destroying a thread that is still
    // joinable would end the whole test program. It also makes the exit code and output ready for
    // the message.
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
  // The scenario is played to its end before the host stops, since the host supplies the init
  // frame and the ACK it expects.
  panel.join();
  host.Stop();
  EXPECT_EQ(exitCode, 1) << output;
  EXPECT_EQ(LinesWith(output, "\"type\":\"init\"").size(), 1u) << output;
  std::vector<std::string> acks = LinesWith(output, "\"type\":\"ack\"");
  // An ASSERT, because the next line reads acks[0].
  ASSERT_EQ(acks.size(), 1u) << output;
  EXPECT_NE(acks[0].find("\"frame\":1,\"latency_ms\":"), std::string::npos) << output;
  EXPECT_EQ(LinesWith(output, "\"type\":\"ack_missing\",\"frame\":2").size(), 1u) << output;
  EXPECT_EQ(LinesWith(output, "\"frames_sent\":2,\"frames_acked\":1,\"frames_missing\":1").size(),
            1u)
      << output;
}

TEST(ToolsEndToEnd, QxpanelOnASerialPortDrivesThePluginOverANullModemCable) {
  // The host on one port, qxpanel on another (Win32: a COM port), a cable
  // between them.
  std::string error;
  auto hostEnd = qxpanel::PanelPeer::OpenPty(&error);
  ASSERT_TRUE(hostEnd) << error;
  auto panelEnd = qxpanel::PanelPeer::OpenPty(&error);
  ASSERT_TRUE(panelEnd) << error;
  // Two wires, one for each direction, make the cable; declared after the peers, they are stopped
  // before the peers are destroyed.
  Wire toPanel(*hostEnd, *panelEnd, [](uint8_t b) { return b; });
  Wire toHost(*panelEnd, *hostEnd, [](uint8_t b) { return b; });
  qxe2e::PortMapping hostPort(hostEnd->DevicePath()), panelPort(panelEnd->DevicePath());
  qxe2e::WorkDir dir;
  dir.MakeDir("LOG");
  dir.WriteProfile(
      qxe2e::Profile(hostPort.name(), "SendInit=1\nEnqIntervalSec=100000\n", "WatchDogActive=0\n"));
  qxe2e::HostRun host(dir);
  host.MapPort(hostPort);
  ASSERT_TRUE(host.Start());
  // qxpanel starts once the receiver is listening, so its event is not sent to a host that is
  // still starting.
  ASSERT_TRUE(host.WaitForLine("Waiting for incoming data...", kBoundMs)) << host.Output();

  const std::string device = qxe2e::IsWin32() ? panelPort.name() : panelPort.device();
  std::string output;
  // SendInit=1 makes the greeting a frame, and no poll is due for 100000 s, so the ENQ that the
  // last step expects is the answer to the DLE step.
  EXPECT_EQ(qxe2e::RunProgram(
                qxe2e::Tool("qxpanel"),
                {"--device", device, "--mode", "96,N,8,1", "-e",
                 "event1 class=01 group=12 text1=FIRE", "-e", "dle", "-e", "expect enq within 10s"},
                dir.path(), &output),
            0)
      << output << host.Output();
  EXPECT_NE(output.find("frames sent 1, acknowledged 1, missing 0; ACK latency ms"),
            std::string::npos)
      << output;
  EXPECT_TRUE(host.WaitForLine("Msg:FIRE/", kBoundMs)) << host.Output();
}

TEST(ToolsEndToEnd, BadInputGetsAPlainMessageAndNoCrash) {
  qxe2e::WorkDir dir;
  dir.MakeDir("LOG");
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
  dir.Write("junk.LOG", junk);
  dir.Write("junk.DLL", junk);
  struct BadCase {
    std::string program;
    std::vector<std::string> args;
    int exitCode;
    const char* expected;
  };
  const BadCase kCases[] = {
      {HostProgram(),
       {"--seconds", "-1", "QXPANELLINK.DLL"},
       2,
       ": --seconds: not a duration: \"-1\" (500ms, 2s, 1min)"},
      {qxe2e::Tool("qxpipe"),
       {"--timeout", "0", "STATUS"},
       2,
       "qxpipe: --timeout: give a duration above 0 (\"0\" is none)"},
      {qxe2e::Tool("qxlog"), {"LOG"}, 1, "qxlog: LOG is a folder, not a traffic log"},
      {qxe2e::Tool("qxlog"), {"junk.LOG"}, 1, "qxlog: junk.LOG is no traffic log of the plug-in"},
      {qxe2e::Tool("qxcheck"),
       {"no-such-folder"},
       1,
       "error:   the folder no-such-folder does not exist"},
      {HostProgram(),
       {"--version", "junk.DLL"},
       0,
       "plug-in junk.DLL: neither a Win32 DLL nor an ELF module"},
  };
  for (const BadCase& c : kCases) {
    std::string output;
    EXPECT_EQ(qxe2e::RunProgram(c.program, c.args, dir.path(), &output), c.exitCode)
        << c.program << ": " << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << c.program << ": " << output;
    // No machine range such as 0 to 1.79769e+308 written out in full.
    EXPECT_EQ(output.find("0000000000"), std::string::npos) << output;
  }

  // A frame that got no ACK: no made-up latency of 0.
  std::string output;
  EXPECT_EQ(qxe2e::RunProgram(NativeTool("qxpanel"),
                              {"--pty", "-e", "ack-wait 200ms", "-e", "frame 41 42"}, dir.path(),
                              &output),
            1);
  EXPECT_NE(output.find("missing 1; no ACK received"), std::string::npos) << output;
  EXPECT_EQ(output.find("min 0.0"), std::string::npos) << output;
}

TEST(ToolsEndToEnd, QxpanelRejectsABadScenarioWithFileAndLine) {
  qxe2e::WorkDir dir;
  dir.Write("bad.scenario", "# a comment\nenq\nevent1 class=XY\n");
  std::string output;
  EXPECT_EQ(
      qxe2e::RunProgram(NativeTool("qxpanel"), {"--pty", "bad.scenario"}, dir.path(), &output), 2);
  EXPECT_EQ(output, "qxpanel: bad.scenario:3: class is one hex byte, not \"XY\"\n");
}

// Every program: a bad option gets exit code 2 and a line that names the
// program; the help speaks of the platform it runs on, and the Windows
// programs also answer /? with it.
TEST(ToolsEndToEnd, EveryProgramNamesItselfOnABadOptionAndItsHelpFitsThePlatform) {
  const std::string host = qxe2e::IsWin32() ? "Viroror" : "qxhost";
  // What only a POSIX program offers or says. Natively each row's program
  // shows its word, so that the Windows check reads a help that had it.
  const std::vector<std::string> kPosixOnly = {"--pty", "--link",  "--system-dir",
                                               "/dev/", "SIGTERM", "POSIX"};
  struct ProgramCase {
    std::string name;
    std::string path;
    const char* nativeShows;  // a POSIX word its native help has, or nullptr
  };
  const ProgramCase kCases[] = {
      {host, HostProgram(), "--system-dir"},      {"qxpanel", qxe2e::Tool("qxpanel"), "--pty"},
      {"qxlog", qxe2e::Tool("qxlog"), "--pty"},   {"qxcheck", qxe2e::Tool("qxcheck"), "/dev/"},
      {"qxpipe", qxe2e::Tool("qxpipe"), nullptr},
  };
  qxe2e::WorkDir dir;
  for (const ProgramCase& c : kCases) {
    std::string output;
    EXPECT_EQ(qxe2e::RunProgram(c.path, {"--bogus"}, dir.path(), &output), 2) << c.name << output;
    EXPECT_EQ(output.substr(0, output.find_first_of("\r\n")), c.name + ": unknown option --bogus")
        << output;

    std::string help;
    EXPECT_EQ(qxe2e::RunProgram(c.path, {"--help"}, dir.path(), &help), 0) << c.name << help;
    EXPECT_NE(help.find("Usage: " + c.name + " [OPTIONS]"), std::string::npos) << help;
    if (!qxe2e::IsWin32()) {
      if (c.nativeShows) {
        EXPECT_NE(help.find(c.nativeShows), std::string::npos) << help;
      }
      continue;
    }
    for (const std::string& word : kPosixOnly)
      EXPECT_EQ(help.find(word), std::string::npos) << c.name << " says " << word << ":\n" << help;
    std::string slash;
    EXPECT_EQ(qxe2e::RunProgram(c.path, {"/?"}, dir.path(), &slash), 0) << c.name << slash;
    EXPECT_EQ(slash, help) << c.name;
  }
}

}  // namespace
