// --check-config: good profiles pass, each setting that cannot work is an
// error, doubtful ones are warnings, and the profile is never written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/check/config_check.h"
#include "tests/support/test_support.h"

namespace {

// One profile and what the check must say about it. The number of errors is exact; warnings are
// not counted, so a row with 0 errors and a finding expects a warning.
struct Case {
  const char* profile;
  int errors;
  const char* finding;  // a text one finding contains ("" when there is none)
};

// One line per finding, with E for an error and W for a warning. It serves both as the text to
// search and as the message of a failed check.
std::string Findings(const qxhost::ConfigReport& report) {
  std::string all;
  for (const auto& f : report.findings) all += (f.error ? "E " : "W ") + f.text + "\n";
  return all;
}

TEST(ConfigCheck, FindsEverySettingThatCannotWork) {
  // Some rows by their numbers: a text at 250 with length 20 reaches 270. COM1234567890 keeps 9
  // characters, which leaves COM123456. Filters 100-199 and 150-250 share 150 to 199. Where
  // Filter2 is missing, the list ends there and Filter3 has no effect. In the two rows with a
  // byte-order mark, the section in the first line must still be recognised, or its keys would go
  // unnoticed.
  const Case kCases[] = {
      // the sample-like good profile: nothing to say
      {"[Config]\nPort=COM3\nMode=96,N,8,1\nProtocolTyp=1\n", 0, ""},
      {"[Config]\nProtocolTyp=3\n", 1, "ProtocolTyp=3 is neither 1 nor 2"},
      {"[Config]\nProtocolTyp=2\nLengthMeldungsNummerToAdd=5\n", 1,
       "LengthMeldungsNummerToAdd=5 must be 0, 3 or 4"},
      {"[Config]\nEnqIntervalSec=0\n", 1, "EnqIntervalSec=0: the plug-in polls"},
      {"[Config]\nEnqIntervalSec=-2\n", 1, "EnqIntervalSec=-2"},
      // layout 1: a text beyond the longest frame, before its start, empty
      {"[Config]\nPos3=300\n", 1, "Pos3=300 lies beyond the longest frame"},
      {"[Config]\nPos1=-1\n", 1, "Pos1=-1 lies before the telegram's start"},
      {"[Config]\nLen2=0\n", 1, "Len2=0: text 2 is always empty"},
      // a text that starts inside but runs out of the frame: a warning
      {"[Config]\nPos1=250\nLen1=20\n", 0, "reaches offset 270"},
      {"[Config]\nPos1=5\n", 0, "Pos1=5 overlaps the event header"},
      // the offsets of layout 1 do not matter with layout 2, PosM does
      {"[Config]\nProtocolTyp=2\nPos1=900\nPosM=253\n", 1, "PosM=253: the six address bytes"},
      {"[Config]\nProtocolTyp=2\nPosM=52\n", 0, "overlaps the section flags"},
      {"[Config]\nMode=9600 baud\n", 1, "Mode=9600 baud is not a line mode"},
      {"[Config]\nPort=COM1234567890\n", 0, "cut to its first 9 characters: COM123456"},
      {"[Config]\nProtocolTyp=1x\n", 0, "ProtocolTyp=1x is read as 1"},
      {"[Config]\nIgnoreAlrm=0\n", 0, "[Config] IgnoreAlrm is no setting"},
      {"[WatchDog]\nTimeout=0\n", 0, "Timeout=0: a limit of 0 s"},
      {"[WatchDog]\nTimeout=-1\n", 1, "Timeout=-1"},
      {"[WatchDog]\nWatchDogActive=0\n", 0, "no ENQ polls either"},
      // detector-line filters: a gap in the numbering hides the rest
      {"[Config]\nProtocolTyp=2\nUseMelderLineFilter=1\n[MelderFilter]\nFilter1_From=1\n"
       "Filter1_To=9\nFilter1_Offset=5\nFilter3_From=20\nFilter3_To=29\nFilter3_Offset=7\n",
       1, "Filter3 is never read: the list ends at Filter2_From"},
      {"[Config]\nProtocolTyp=2\nUseMelderLineFilter=1\n[MelderFilter]\nFilter1_From=10\n"
       "Filter1_To=5\nFilter1_Offset=5\n",
       1, "Filter1: To 5 is below From 10"},
      {"[Config]\nProtocolTyp=2\nUseMelderLineFilter=1\n[MelderFilter]\nFilter1_From=100\n"
       "Filter1_To=199\nFilter1_Offset=500\nFilter2_From=150\nFilter2_To=250\nFilter2_Offset=9\n",
       0, "Filter2 (150-250) overlaps Filter1 (100-199)"},
      {"[Config]\nProtocolTyp=2\n[MelderFilter]\nFilter1_From=1\nFilter1_To=2\nFilter1_Offset=3\n",
       0, "UseMelderLineFilter=0: the filters are not used"},
      {"[Config]\nUseMelderLineFilter=1\n", 0, "only layout 2"},
      // saved with a UTF-8 byte-order mark: read as without one
      {"\xEF\xBB\xBF[Config]\nEnqIntervalSec=0\n", 1, "EnqIntervalSec=0: the plug-in polls"},
      {"\xEF\xBB\xBF[Config]\nIgnoreAlrm=0\n", 0, "[Config] IgnoreAlrm is no setting"},
  };
  for (const Case& c : kCases) {
    // A new directory for each row, so that no profile is left over from the row before.
    qxtest::ScratchDir dir;
    qxtest::WriteFile(dir.File("QXPANELLINK.INI"), c.profile);
    // The profile is written with the directory's path but checked by its bare name, so the test
    // needs the scratch directory to be where a bare name leads.
    qxhost::ConfigReport report = qxhost::CheckConfig("QXPANELLINK.INI");
    EXPECT_EQ(report.Errors(), c.errors) << c.profile << Findings(report);
    // An empty finding asks for more than no errors: there must be no warning either.
    if (*c.finding) {
      EXPECT_NE(Findings(report).find(c.finding), std::string::npos)
          << c.profile << Findings(report);
    } else {
      EXPECT_TRUE(report.findings.empty()) << c.profile << Findings(report);
    }
    // Only read: the file is as it was written.
    EXPECT_EQ(qxtest::ReadFile(dir.File("QXPANELLINK.INI")), c.profile);
  }
}

TEST(ConfigCheck, ShowsEachValueWithItsSourceAndMeaning) {
  qxtest::ScratchDir dir;
  qxtest::WriteFile(dir.File("QXPANELLINK.INI"),
                    "[Config]\nPort=COM7\nPos1=60\n[WatchDog]\nTimeout=2\n");
  qxhost::ConfigReport report = qxhost::CheckConfig("QXPANELLINK.INI");
  // Port, Mode and the 45 integer keys.
  ASSERT_EQ(report.values.size(), 47u);
  // Returns a copy, and an empty value for an unknown key, so a missing key shows as a failed
  // comparison.
  auto find = [&](const std::string& key) {
    for (const auto& v : report.values)
      if (v.key == key) return v;
    return qxhost::ConfigValue{};
  };
  // Set keys and defaults are checked in pairs: Port and Pos1 come from the file, Mode and Len1 do
  // not and still carry the value the plug-in would use.
  EXPECT_EQ(find("Port").value, "COM7");
  EXPECT_TRUE(find("Port").fromFile);
  EXPECT_EQ(find("Mode").value, "96,N,8,1");
  EXPECT_FALSE(find("Mode").fromFile);
  EXPECT_EQ(find("Pos1").value, "60");
  EXPECT_TRUE(find("Pos1").fromFile);
  EXPECT_EQ(find("Len1").value, "9");
  EXPECT_FALSE(find("Len1").fromFile);
  // The section belongs to the value, since the keys of both sections stand in one list.
  EXPECT_EQ(find("Timeout").section, "WatchDog");
  EXPECT_EQ(find("Timeout").value, "2");
  EXPECT_FALSE(find("ProtocolTyp").meaning.empty());

  std::string text = qxhost::FormatConfigReport(report);
  EXPECT_NE(text.find("Pos1"), std::string::npos);
  // The profile is chosen to give no finding at all: text 1 starts at 60 and its default length of
  // 9 ends it at 68, clear of the event header and within the frame.
  EXPECT_NE(text.find("0 errors, 0 warnings: the plug-in can work with this installation"),
            std::string::npos)
      << text;
}

TEST(ConfigCheck, AMissingProfileGivesTheDefaultsAndIsNotCreated) {
  qxtest::ScratchDir dir;
  qxhost::ConfigReport report = qxhost::CheckConfig("QXPANELLINK.INI");
  // A missing profile is no error, as the defaults can work; it is reported as a finding all the
  // same, so that a wrong name or place does not pass unnoticed.
  EXPECT_FALSE(report.profileExists);
  EXPECT_EQ(report.Errors(), 0) << Findings(report);
  EXPECT_NE(Findings(report).find("there is no profile yet"), std::string::npos);
  // The directory must still be empty: looking for the profile must not create it.
  EXPECT_EQ(qxtest::ListDir(dir.path()), std::vector<std::string>{});
}

TEST(ConfigCheck, TheProfileIsNamedAfterThePluginFile) {
  // The directory and the last extension are dropped and .INI is put on. Both kinds of separator
  // count on every platform, the case of the name is kept, and a name without an extension just
  // gets one.
  EXPECT_EQ(qxhost::ProfileNameForPlugin("/opt/host/QXPANELLINK.so"), "QXPANELLINK.INI");
  EXPECT_EQ(qxhost::ProfileNameForPlugin("C:\\host\\ALARMS.DLL"), "ALARMS.INI");
  EXPECT_EQ(qxhost::ProfileNameForPlugin("NAME"), "NAME.INI");
}

}  // namespace
