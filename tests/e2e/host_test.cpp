// The stand-in host as a process, in either flavour: start-up in an empty
// directory, the pipe through qxpipe, the end, and what it does with a bad
// command line or plug-in.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/pipe/pipe_support.h"
#include "tests/e2e/harness.h"

namespace {

using qxe2e::BinDir;
using qxe2e::HostRun;
using qxe2e::IsWin32;
using qxe2e::RunProgram;
using qxe2e::WorkDir;

constexpr int kBoundMs = 30000;

std::string HostProgram() { return BinDir() + (IsWin32() ? "/Viroror.exe" : "/qxhost"); }

// The hosts below end by themselves (--seconds), so that both flavours show
// exit code 0: the harness stops a host with SIGTERM, which Wine does not
// hand to a Win32 program but ends it as killed.
constexpr const char* kRunSeconds = "6";

std::string UniquePipe() {
  static int counter = 0;
  return "QXHOSTTEST_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// The host serves its pipe before DllInit; it is up once the plug-in's port
// thread has said how the port went.
bool WaitForStart(HostRun& host) {
  return qxe2e::WaitUntil(
      [&] {
        return host.CountLines("Waiting for incoming data...") + host.CountLines("Cannot open ") >
               0;
      },
      kBoundMs);
}

// Natively: the socket file of pipe `name`.
std::string SocketFile(const std::string& name) {
  std::string error;
  std::string address = qxhost::PipeAddress(name, false, &error);
  EXPECT_FALSE(address.empty()) << error;
  return address;
}

const std::string kAnswerLine = "ERROR: unknown request\n";

// Keys with integer values in a profile's text.
std::vector<std::string> IntegerKeys(const std::string& profile) {
  std::vector<std::string> keys;
  std::regex line("^([A-Za-z0-9]+)=-?[0-9]+\r?$");
  std::istringstream in(profile);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch match;
    if (std::regex_match(text, match, line)) keys.push_back(match[1]);
  }
  return keys;
}

// "[Section] Key=value" for each entry line of a profile, in file order.
std::vector<std::string> Entries(const std::string& profile) {
  std::vector<std::string> entries;
  std::istringstream in(profile);
  std::string text, section;
  while (std::getline(in, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) continue;
    if (text[0] == '[')
      section = text;
    else
      entries.push_back(section + " " + text);
  }
  return entries;
}

// Every integer key with its documented default, in the order the plug-in
// reads them, and so writes them into an empty profile.
const std::vector<std::string> kWrittenDefaults = {
    "[Config] DefaultAlarmKey=8000",
    "[Config] UseMGrpAsAlarmKey=0",
    "[Config] AddOffset=7000",
    "[Config] WriteMsgToIni=0",
    "[Config] WriteToLog=1",
    "[Config] WriteDebugToLog=0",
    "[Config] EnqIntervalSec=2",
    "[Config] SendInit=1",
    "[Config] Write2ndMsgToIni=1",
    "[Config] Pos1=58",
    "[Config] Len1=9",
    "[Config] Pos2=67",
    "[Config] Len2=9",
    "[Config] Pos3=76",
    "[Config] Len3=9",
    "[Config] Pos4=91",
    "[Config] Len4=38",
    "[Config] PosM=30",
    "[Config] ProtocolTyp=1",
    "[Config] IgnoreRuhe=1",
    "[Config] IgnoreAlarm=0",
    "[Config] IgnoreMeldung=1",
    "[Config] IgnoreVoralarm=1",
    "[Config] IgnoreStoerung=1",
    "[Config] IgnoreVoralarmOrganisation=1",
    "[Config] IgnoreInspektion=1",
    "[Config] IgnoreWartung=1",
    "[Config] IgnoreRevision=1",
    "[Config] LengthMeldungsNummerToAdd=0",
    "[Config] ShowMessage4InDisplay=0",
    "[Config] UseMelderLineFilter=0",
    "[Offset] AddOffsetForEventType=0",
    "[Offset] AddForRuhe=0",
    "[Offset] AddForAlarm=0",
    "[Offset] AddForMeldung=0",
    "[Offset] AddForVoralarm=0",
    "[Offset] AddForStoerung=0",
    "[Offset] AddForOrganisation=0",
    "[Offset] AddForInspektion=0",
    "[Offset] AddForWartung=0",
    "[Offset] AddForRevision=0",
    "[WatchDog] WatchDogActive=1",
    "[WatchDog] StartAlarm=5000",
    "[WatchDog] Timeout=15",
    "[WatchDog] SleepAfterAlarm=60",
};

TEST(HostProcess, StartedInAnEmptyDirectoryItWritesEveryIntegerKeyOfTheProfile) {
  WorkDir dir;
  HostRun host(dir);
  host.AddArgs({"--seconds", kRunSeconds});
  ASSERT_TRUE(host.Start());
  ASSERT_TRUE(WaitForStart(host)) << host.Output();
  ASSERT_TRUE(qxe2e::WaitUntil(
      [&] { return IntegerKeys(dir.Read("QXPANELLINK.INI")).size() >= 45; }, kBoundMs));
  std::string profile = dir.Read("QXPANELLINK.INI");
  EXPECT_EQ(IntegerKeys(profile).size(), 45u) << profile;
  EXPECT_EQ(Entries(profile), kWrittenDefaults) << profile;
  EXPECT_EQ(profile.find("Port="), std::string::npos);
  EXPECT_EQ(profile.find("Mode="), std::string::npos);
  EXPECT_EQ(host.WaitExit(kBoundMs), 0) << host.Output();
}

// DllLoop runs once per client, and only when one came: "Ready." is no
// periodic line but the first of each client's four.
TEST(HostProcess, QxpipeGetsTheAnswerToAnyRequest) {
  WorkDir dir;
  HostRun host(dir);
  std::string pipe = UniquePipe();
  host.AddArgs({"--pipe=" + pipe, "--seconds", kRunSeconds});
  ASSERT_TRUE(host.Start());
  ASSERT_TRUE(WaitForStart(host)) << host.Output();
  const char* requests[] = {"status", "", "GET / HTTP/1.0"};
  for (const char* request : requests) {
    std::string output;
    EXPECT_EQ(RunProgram(qxe2e::Tool("qxpipe"), {"--pipe", pipe, request}, dir.path(), &output), 0)
        << output;
    EXPECT_EQ(output, kAnswerLine) << request;
  }
  EXPECT_TRUE(qxe2e::WaitUntil([&] { return host.CountLines("Disconnecting pipe.") == 3; }))
      << host.Output();
  EXPECT_EQ(host.WaitExit(kBoundMs), 0) << host.Output();
  for (const char* line : {"Ready.", "Connect.", "Bad request !", "Disconnecting pipe."})
    EXPECT_EQ(host.CountLines(line), 3) << line << "\n" << host.Output();
}

// A client that connects and sends nothing holds a pipe instance for some
// 6 s. Ten of them come first: each is still answered, and a real client
// after them is answered while they wait (within its time-out, far below the
// minute that ten such clients one after another take).
TEST(HostProcess, SilentPipeClientsDoNotHoldUpTheNextClient) {
  constexpr int kSilent = 10;
  WorkDir dir;
  HostRun host(dir);
  std::string pipe = UniquePipe();
  host.AddArgs({"--pipe=" + pipe, "--seconds", "25"});
  ASSERT_TRUE(host.Start());
  ASSERT_TRUE(WaitForStart(host)) << host.Output();
  std::vector<std::string> silentOutput(kSilent);
  std::vector<int> silentCode(kSilent, -1);
  std::vector<std::thread> silent;
  for (int i = 0; i < kSilent; ++i) {
    silent.emplace_back([&, i] {
      silentCode[i] =
          RunProgram(qxe2e::Tool("qxpipe"), {"--pipe", pipe, "--silent", "--timeout", "20000"},
                     dir.path(), &silentOutput[i]);
    });
  }
  // The host has taken every one of them before the real client comes.
  bool allTaken = qxe2e::WaitUntil([&] { return host.CountLines("Connect.") >= kSilent; });
  std::string output;
  int code = allTaken
                 ? RunProgram(qxe2e::Tool("qxpipe"),
                              {"--pipe", pipe, "--timeout", "10000", "status"}, dir.path(), &output)
                 : -1;
  for (std::thread& client : silent) client.join();
  EXPECT_TRUE(allTaken) << host.Output();
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output, kAnswerLine);
  for (int i = 0; i < kSilent; ++i) {
    EXPECT_EQ(silentCode[i], 0) << silentOutput[i];
    EXPECT_EQ(silentOutput[i], kAnswerLine) << "silent client " << i;
  }
  EXPECT_EQ(host.WaitExit(kBoundMs), 0) << host.Output();
  EXPECT_EQ(host.CountLines("Bad request !"), kSilent + 1) << host.Output();
  if (!IsWin32()) {
    EXPECT_FALSE(std::filesystem::exists(SocketFile(pipe)));
  }
}

// Natively the pipe is a socket file: one left by a host that was killed is
// replaced at the start, and the host removes its own at the end.
TEST(HostProcess, TheSocketFileOfAKilledHostIsReplacedAndTheHostsOwnRemovedAtTheEnd) {
  if (IsWin32()) GTEST_SKIP() << "a named pipe leaves no file behind";
  std::string pipe = UniquePipe();
  std::string file = SocketFile(pipe);
  {  // what a killed host leaves: a socket file that nobody listens on
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", file.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  WorkDir dir;
  HostRun host(dir);
  host.AddArgs({"--pipe=" + pipe});
  ASSERT_TRUE(host.Start());
  ASSERT_TRUE(WaitForStart(host)) << host.Output();
  std::string output;
  EXPECT_EQ(RunProgram(qxe2e::Tool("qxpipe"), {"--pipe", pipe, "x"}, dir.path(), &output), 0)
      << output;
  EXPECT_EQ(host.Stop(), 0) << host.Output();
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A supervisor starts the host again at once after the last one was killed.
// Under Wine the killed host's hold on the pipe's name lasts until the OS has
// noticed its end; the new host waits for that instead of giving up.
TEST(HostProcess, AHostStartedAgainAtOnceAfterAKillServesThePipe) {
  const std::string pipe = UniquePipe();
  WorkDir dir;
  {
    HostRun killed(dir);
    killed.AddArgs({"--pipe=" + pipe});
    ASSERT_TRUE(killed.Start());
    ASSERT_TRUE(WaitForStart(killed)) << killed.Output();
    killed.Kill();
  }
  HostRun next(dir);
  next.AddArgs({"--pipe=" + pipe});
  ASSERT_TRUE(next.Start());
  ASSERT_TRUE(WaitForStart(next)) << next.Output();
  std::string output;
  EXPECT_EQ(RunProgram(qxe2e::Tool("qxpipe"), {"--pipe", pipe, "x"}, dir.path(), &output), 0)
      << output;
  EXPECT_EQ(next.Stop(), 0) << next.Output();
}

TEST(HostProcess, QxpipeExits1WhenNoHostServesThePipe) {
  WorkDir dir;
  std::string output;
  EXPECT_EQ(
      RunProgram(qxe2e::Tool("qxpipe"), {"--pipe", UniquePipe(), "status"}, dir.path(), &output), 1)
      << output;
  EXPECT_NE(output.find("cannot connect"), std::string::npos) << output;
}

TEST(HostProcess, SecondsEndsTheHostWithExitCode0AndNoClientMeansNoPipeLines) {
  WorkDir dir;
  HostRun host(dir);
  host.AddArgs({"--seconds", "3"});
  ASSERT_TRUE(host.Start());
  EXPECT_EQ(host.WaitExit(kBoundMs), 0) << host.Output();
  EXPECT_EQ(host.CountLines("Ready."), 0) << host.Output();
}

TEST(HostProcess, ABadOptionGetsAUsageLineAndExitCode2) {
  WorkDir dir;
  std::string plugin = qxe2e::PluginArgument(dir);
  const std::vector<std::vector<std::string>> commandLines = {
      {"--no-such-option", plugin},
      {"--seconds", "soon", plugin},
      {"--seconds", "-1", plugin},
      {"--port", "COM2", plugin},
      {},  // no plug-in
  };
  for (const auto& args : commandLines) {
    std::string output;
    EXPECT_EQ(RunProgram(HostProgram(), args, dir.path(), &output), 2) << output;
    EXPECT_NE(output.find("Usage:"), std::string::npos) << output;
  }
  EXPECT_FALSE(dir.Exists("QXPANELLINK.INI"));
}

TEST(HostProcess, APlugInThatCannotBeUsedGetsOneLineNamingItAndExitCode1) {
  WorkDir dir;
  std::string notAPlugin;
  if (IsWin32()) {
    std::filesystem::copy_file(BinDir() + "/qxpipe.exe", dir.File("NOTAPLUGIN.DLL"));
    notAPlugin = "NOTAPLUGIN.DLL";
  } else {
    dir.Write("NOTAPLUGIN.so", "not a module");
    notAPlugin = dir.File("NOTAPLUGIN.so");
  }
  struct Row {
    const char* what;
    std::string plugin;
    const char* reason;
  };
  const Row rows[] = {
      {"a missing file", "MISSING_PLUGIN" + std::string(IsWin32() ? ".DLL" : ".so"), ""},
      {"a file that is no module", IsWin32() ? "" : notAPlugin, ""},
      {"a module without DllInit", IsWin32() ? notAPlugin : "", "DllInit"},
  };
  for (const Row& row : rows) {
    if (row.plugin.empty()) continue;
    std::string output;
    EXPECT_EQ(RunProgram(HostProgram(), {row.plugin}, dir.path(), &output), 1) << row.what;
    EXPECT_NE(output.find(row.plugin), std::string::npos) << row.what << ": " << output;
    EXPECT_NE(output.find(row.reason), std::string::npos) << row.what << ": " << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << row.what << ": " << output;
  }
}

TEST(HostProcess, SigtermEndsTheHostWithExitCode0) {
  if (IsWin32()) GTEST_SKIP() << "Wine ends a Win32 program on SIGTERM itself";
  WorkDir dir;
  HostRun host(dir);
  ASSERT_TRUE(host.Start());
  ASSERT_TRUE(WaitForStart(host)) << host.Output();
  EXPECT_EQ(host.Stop(), 0) << host.Output();
}

// qxhost --config: the settings dialog on the terminal, with the plug-in's
// own dialog. Natively only: Viroror.exe shows it as a window.
class TerminalConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    if (IsWin32()) GTEST_SKIP() << "Viroror.exe shows the dialog as a window";
    dir_.WriteProfile("[Config]\nPort=COM3\nMode=96,N,8,1\n");
  }
  // Runs qxhost --config with `input` on its standard input.
  int Run(const std::string& input) {
    dir_.Write("input.txt", input);
    const std::string plugin = qxe2e::PluginArgument(dir_);
    std::string command = "cd '" + dir_.path() + "' && '" + HostProgram() +
                          "' --config --system-dir=. '" + plugin + "' <input.txt >output.txt 2>&1";
    int status = std::system(command.c_str());
    qxe2e::ExpectLoadedPlugin(dir_.Read("output.txt"), plugin);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  WorkDir dir_;
};

TEST_F(TerminalConfig, OkSavesTheNewPortAndKeepsTheModeLeftEmpty) {
  EXPECT_EQ(Run("COM7\n\nOk\n"), 0) << dir_.Read("output.txt");
  std::string output = dir_.Read("output.txt");
  EXPECT_NE(output.find("Port: COM3\nMode: 96,N,8,1\n"), std::string::npos) << output;
  std::string profile = dir_.Read("QXPANELLINK.INI");
  EXPECT_NE(profile.find("Port=COM7"), std::string::npos) << profile;
  EXPECT_NE(profile.find("Mode=96,N,8,1"), std::string::npos) << profile;
  // The dialog alone ran: DllInit wrote no integer keys.
  EXPECT_TRUE(IntegerKeys(profile).empty()) << profile;
}

TEST_F(TerminalConfig, ExitDiscardsTheNewValues) {
  EXPECT_EQ(Run("COM7\n96,E,7,2\nExit\n"), 0) << dir_.Read("output.txt");
  std::string profile = dir_.Read("QXPANELLINK.INI");
  EXPECT_NE(profile.find("Port=COM3"), std::string::npos) << profile;
  EXPECT_NE(profile.find("Mode=96,N,8,1"), std::string::npos) << profile;
}

TEST_F(TerminalConfig, AnUnopenableProfileShowsNoDialogAndExits1) {
  std::filesystem::remove(dir_.File("QXPANELLINK.INI"));
  dir_.MakeDir("QXPANELLINK.INI");
  EXPECT_EQ(Run("COM7\n\nOk\n"), 1);
  EXPECT_NE(dir_.Read("output.txt").find("did not open"), std::string::npos);
}

}  // namespace
