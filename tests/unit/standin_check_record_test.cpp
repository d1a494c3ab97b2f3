// The commissioning record: the date, the PC, the plug-in file's version
// read from its version resource, every finding and the settings, with the
// profile's Windows-1252 letters in UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "standin/check/check_record.h"
#include "standin/check/config_check.h"
#include "standin/check/module_version.h"
#include "tests/support/test_support.h"

namespace {

qxhost::ConfigReport Checked(const qxtest::ScratchDir& dir, const std::string& profile) {
  qxtest::WriteFile(dir.File("QX.INI"), profile);
  return qxhost::CheckConfig("QX.INI");
}

// A module with a version resource's string table, as the resource
// compiler lays it out: each record four-byte aligned, key and value UTF-16.
std::string VersionRecord(const std::string& key, const std::string& value) {
  auto utf16 = [](const std::string& text) {
    std::string out;
    for (char c : text) out += std::string{c, '\0'};
    return out + std::string(2, '\0');
  };
  std::string body = utf16(key);
  while ((6 + body.size()) % 4) body += '\0';
  body += utf16(value);
  size_t length = 6 + body.size();
  std::string record = {static_cast<char>(length & 0xFF),
                        static_cast<char>(length >> 8),
                        static_cast<char>(value.size() + 1),
                        '\0',
                        '\1',
                        '\0'};
  record += body;
  while (record.size() % 4) record += '\0';
  return record;
}

TEST(ModuleVersion, ReadsTheVersionResourcesStringsFromTheFile) {
  qxtest::ScratchDir dir;
  qxtest::WriteFile(dir.File("WITH.DLL"),
                    std::string("MZ") + std::string(62, '\0') +
                        VersionRecord("FileDescription", "QX Panel Link plug-in") +
                        VersionRecord("FileVersion", "1.2.3") +
                        VersionRecord("ProductVersion", "1.2.3+gabc1234"));
  qxhost::ModuleVersion version = qxhost::ReadModuleVersion(dir.File("WITH.DLL"));
  EXPECT_EQ(version.fileVersion, "1.2.3");
  EXPECT_EQ(version.productVersion, "1.2.3+gabc1234");
  EXPECT_EQ(version.description, "QX Panel Link plug-in");

  qxtest::WriteFile(dir.File("BARE.DLL"), std::string("MZ") + std::string(62, '\0'));
  qxtest::WriteFile(dir.File("X.so"),
                    "\x7f"
                    "ELF" +
                        VersionRecord("FileVersion", "9"));
  for (const char* file : {"BARE.DLL", "X.so", "MISSING.DLL"})
    EXPECT_EQ(qxhost::ReadModuleVersion(dir.File(file)).fileVersion, "") << file;
}

TEST(CheckRecord, HoldsWhenWhereWhatWasCheckedEveryFindingAndTheSettings) {
  qxtest::ScratchDir dir;
  qxhost::ConfigReport report = Checked(dir, "[Config]\nPort=ST\xD6R\nProtocolTyp=3\n");
  qxhost::CheckRecordInputs in;
  in.folder = "C:\\HOST";
  in.moduleBase = "QX";
  in.pluginSought = "looked for QX.DLL";
  in.checkedWith = "qxcheck 1.0.0";
  in.logFile = "LOG\\QX_2212.LOG";
  in.logSummary = "summary: 2 frames\n";
  const int64_t when = qx::FromLocalTime({2025, 12, 22, 14, 5, 0});
  const std::string record = qxhost::FormatCheckRecord(report, in, when);
  const std::string pc = qxhost::ComputerName();
  EXPECT_FALSE(pc.empty());
  for (const std::string& part : {
           std::string("# Commissioning record: QX Panel Link\n"),
           std::string("| Date | 2025-12-22 14:05 (the PC's local time) |\n"),
           "| PC | " + pc + " |\n",
           std::string("| Working directory | C:\\\\HOST |\n"),  // a backslash escaped
           std::string("| Plug-in | not found (looked for QX.DLL): give its path with --plugin"),
           std::string("| Result | 1 error, 0 warnings: **the plug-in cannot work"),
           std::string("- **error:** ProtocolTyp=3 is neither 1 nor 2"),
           std::string(
               "| Port, Mode | ST\xC3\x96R, 96,N,8,1 |\n"),  // the profile's letter in UTF-8
           std::string("| fault | 08 | **dropped** | IgnoreStoerung=1 |\n"),
           std::string("## Traffic log LOG\\\\QX\\_2212.LOG\n\n```\nsummary: 2 frames\n```\n"),
           std::string("| Config | ProtocolTyp | 3 | file | telegram type: 1 or 2 |\n"),
       })
    EXPECT_NE(record.find(part), std::string::npos) << part << "\n" << record;
}

}  // namespace
