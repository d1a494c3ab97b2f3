// The installation check (qxcheck, the hosts' --check-config) over scratch
// installations: a complete one passes; each thing that loses events is an
// error, each thing that works but not as meant a warning, each bad input a
// clear finding; nothing in the folder is changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "standin/check/install_check.h"
#include "standin/serial/comm_port.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kGoodProfile[] = "[Config]\nPort=COM7\nMode=96,N,8,1\n";

std::string Findings(const qxhost::ConfigReport& report) {
  std::string all;
  for (const auto& f : report.findings) all += (f.error ? "E " : "W ") + f.text + "\n";
  return all;
}

// A complete installation in `folder`: profile, LOG (and natively the log
// link), the batch file and qxarun.cmd, both startable.
void MakeInstallation(const std::string& folder, const std::string& profile) {
  fs::create_directories(folder);
  qxtest::WriteFile(folder + "/QXPANELLINK.INI", profile);
  fs::create_directory(folder + "/LOG");
  if (!qxhost::FileNamesIgnoreCase()) fs::create_directory_symlink("LOG", folder + "/log");
  for (const char* file : {"QXPANELLINK.BAT", "qxarun.cmd"}) {
    qxtest::WriteFile(folder + "/" + file, "exit 0\n");
    fs::permissions(folder + "/" + file, fs::perms::owner_all);
  }
}

struct Case {
  const char* what;
  std::string profile;
  std::function<void(const std::string& folder)> change;  // applied to the good installation
  int errors;
  const char* finding;  // a text one finding contains ("" when there is none)
  bool nativeOnly = false;
};

void Remove(const std::string& path) { fs::remove_all(path); }

// ASCII text as UTF-16 little-endian, as a Windows editor saves "Unicode".
std::string Utf16(const std::string& text, bool mark = true) {
  std::string bytes = mark ? "\xFF\xFE" : "";
  for (char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

TEST(InstallCheck, FindsWhatLosesEventsAndSaysWhatToDo) {
  const auto none = [](const std::string&) {};
  const std::string junk(
      "\x7F"
      "ELF\x01\x01\x00\x00 [Config]\x00\x13\x37",
      20);
  std::string manyLines = "[Config]\nPort=COM7\nMode=96,N,8,1\n";
  for (int i = 0; i < 100000; ++i) manyLines += "Key" + std::to_string(i) + "=1\n";
  const Case kCases[] = {
      {"a complete installation", kGoodProfile, none, 0, ""},
      // the files the plug-in needs at run time
      {"no LOG", kGoodProfile, [](auto& f) { Remove(f + "/LOG"); }, 1, "LOG is missing"},
      {"LOG is a file", kGoodProfile,
       [](auto& f) {
         Remove(f + "/LOG");
         qxtest::WriteFile(f + "/LOG", "");
       },
       1, "LOG is a file, not a folder"},
      {"no batch file", kGoodProfile, [](auto& f) { Remove(f + "/QXPANELLINK.BAT"); }, 1,
       "QXPANELLINK.BAT is missing: events arrive, but"},
      {"a batch file that cannot run", kGoodProfile,
       [](auto& f) { fs::permissions(f + "/QXPANELLINK.BAT", fs::perms::owner_read); }, 1,
       "chmod +x QXPANELLINK.BAT", true},
      {"no alarm command with the watchdog on", kGoodProfile,
       [](auto& f) { Remove(f + "/qxarun.cmd"); }, 1, "qxarun.cmd is missing"},
      {"no alarm command, watchdog off: not needed",
       std::string(kGoodProfile) + "[WatchDog]\nWatchDogActive=0\n",
       [](auto& f) { Remove(f + "/qxarun.cmd"); }, 0, "no ENQ polls either"},
      {"no log link beside LOG", kGoodProfile, [](auto& f) { Remove(f + "/log"); }, 0,
       "ln -s LOG log", true},
      // the profile as a file
      {"no Mode: the dialog would write even parity", "[Config]\nPort=COM7\n", none, 0,
       "the settings dialog's Ok would write 96,E,8,1 (even parity)"},
      {"a UTF-8 byte-order mark: a warning, what Windows makes of it is not known",
       std::string("\xEF\xBB\xBF") + kGoodProfile, none, 0,
       "starts with a UTF-8 byte-order mark: the stand-in hosts and Wine read the profile as "
       "without it; whether the host's Windows profile service does is not measured: save it "
       "without the mark (as ANSI text) to be safe"},
      {"an unknown section", std::string(kGoodProfile) + "[Konfig]\nTimeout=3\n", none, 0,
       "line 4: [Konfig] is no section of the plug-in"},
      {"a key before any section", std::string("Port=COM3\n") + kGoodProfile, none, 0,
       "line 1: \"Port=COM3\" stands before any section and is ignored: move it under [Config]"},
      {"a repeated section", std::string(kGoodProfile) + "[Config]\nProtocolTyp=2\n", none, 0,
       "line 4: [Config] comes a second time"},
      {"a key set twice", std::string(kGoodProfile) + "Port=COM9\n", none, 0,
       "line 4: Port is set again (first at line 2)"},
      {"a key in another key's section", std::string(kGoodProfile) + "Timeout=3\n", none, 0,
       "[Config] Timeout is no setting of this section (ignored): move it under [WatchDog]"},
      {"a profile saved as UTF-16, read as the profile service reads it",
       Utf16(std::string(kGoodProfile) + "[Konfig]\nTimeout=3\n"), none, 0,
       "line 4: [Konfig] is no section of the plug-in"},
      {"the keys of a UTF-16 profile", Utf16(std::string(kGoodProfile) + "Timeout=3\n"), none, 0,
       "[Config] Timeout is no setting of this section (ignored): move it under [WatchDog]"},
      // bad input
      {"UTF-16 without its byte-order mark", Utf16(kGoodProfile, false), none, 1,
       "QXPANELLINK.INI is no text file"},
      {"a profile of binary junk", junk, none, 1,
       "QXPANELLINK.INI is no text file (7 control or zero bytes, the first at offset 0)"},
      // the run files are checked against the defaults then (the watchdog is on)
      {"a profile of binary junk and no alarm command", junk,
       [](auto& f) { Remove(f + "/qxarun.cmd"); }, 2, "qxarun.cmd is missing"},
      {"a folder where the profile belongs", kGoodProfile,
       [](auto& f) {
         Remove(f + "/QXPANELLINK.INI");
         fs::create_directory(f + "/QXPANELLINK.INI");
       },
       1, "QXPANELLINK.INI is no file"},
      {"100,000 lines", manyLines, none, 0, "has 100003 lines"},
      {"a port name of 200 characters",
       "[Config]\nPort=" + std::string(200, 'P') + "\nMode=96,N,8,1\n", none, 0,
       "... (200 characters) is cut to its first 9 characters: PPPPPPPPP"},
  };
  for (const Case& c : kCases) {
    if (c.nativeOnly && qxhost::FileNamesIgnoreCase()) continue;
    qxtest::ScratchDir dir;
    const std::string folder = dir.File("host");
    MakeInstallation(folder, c.profile);
    c.change(folder);
    qxhost::InstallCheckOptions options;
    options.folder = folder;
    options.probePort = false;
    qxhost::ConfigReport report = qxhost::CheckInstallation(options);
    EXPECT_EQ(report.Errors(), c.errors) << c.what << "\n" << Findings(report);
    if (*c.finding) {
      EXPECT_NE(Findings(report).find(c.finding), std::string::npos) << c.what << "\n"
                                                                     << Findings(report);
    } else {
      EXPECT_EQ(Findings(report), "") << c.what;
    }
    // Many equal findings are summed up, not listed one by one.
    EXPECT_LT(report.findings.size(), 20u) << c.what << "\n" << Findings(report);
  }
}

TEST(InstallCheck, AMissingFolderIsOneFindingAndNothingIsCreated) {
  qxtest::ScratchDir dir;
  qxhost::InstallCheckOptions options;
  options.folder = dir.File("nowhere");
  qxhost::ConfigReport report = qxhost::CheckInstallation(options);
  ASSERT_EQ(report.findings.size(), 1u) << Findings(report);
  EXPECT_EQ(report.Errors(), 1);
  EXPECT_NE(Findings(report).find("nowhere does not exist: give the host's working directory"),
            std::string::npos)
      << Findings(report);
  EXPECT_FALSE(fs::exists(options.folder));
}

TEST(InstallCheck, OpensThePortWithModeAndSaysWhyNot) {
  qxtest::ScratchDir dir;
  MakeInstallation(dir.path(), kGoodProfile);
  qxhost::MapPortDevice("COM7", dir.File("no-such-port"));
  qxhost::InstallCheckOptions options;
  options.folder = dir.path();
  qxhost::ConfigReport missing = qxhost::CheckInstallation(options);
  qxhost::ClearPortDevices();
  EXPECT_EQ(missing.Errors(), 1) << Findings(missing);
  EXPECT_NE(Findings(missing).find("Port=COM7: "), std::string::npos) << Findings(missing);
  EXPECT_NE(Findings(missing).find("missing"), std::string::npos) << Findings(missing);

  // A Mode that cannot be parsed is one finding, not also a port that fails.
  qxtest::WriteFile(dir.File("QXPANELLINK.INI"), "[Config]\nPort=COM7\nMode=9600\n");
  qxhost::ConfigReport badMode = qxhost::CheckInstallation(options);
  EXPECT_EQ(badMode.Errors(), 1) << Findings(badMode);
  EXPECT_NE(Findings(badMode).find("Mode=9600 is not a line mode"), std::string::npos)
      << Findings(badMode);
  // Nothing was written: the profile is as it was, LOG holds no probe file.
  EXPECT_EQ(qxtest::ReadFile(dir.File("QXPANELLINK.INI")), "[Config]\nPort=COM7\nMode=9600\n");
  EXPECT_EQ(qxtest::ListDir(dir.File("LOG")), std::vector<std::string>{});
}

}  // namespace
