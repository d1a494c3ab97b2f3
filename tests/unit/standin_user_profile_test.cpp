// The stand-in's CUserProfile: where a bare name goes, when a profile can be
// opened, and reads that never overrun the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/CUserProfile.h"
#include "platform/files.h"
#include "platform/private_profile.h"
#include "tests/support/test_support.h"

namespace {

// Exercises CUserProfile on real files in a scratch folder: where the file lands, when it can be
// opened, and what reads and writes do to the caller's buffer and the disk. Accesses work only
// between OpenProfile and CloseProfile; outside that span they return false and leave outputs and
// files alone. The tests open bare names and then check the same files through dir_, so the
// scratch folder must be the current directory while they run.
class UserProfileTest : public ::testing::Test {
 protected:
  qxtest::ScratchDir dir_;
};

TEST_F(UserProfileTest, ABareNameIsTheFileInTheCurrentDirectoryNotInTheSystemDirectory) {
  dir_.MakeDir("system");
  qx::SetProfileSystemDirectory(dir_.File("system").c_str());  // POSIX; Win32 ignores it
  qxtest::WriteFile(dir_.File("HERE.INI"), "[Config]\r\nValue=1\r\n");
  // Both folders hold a HERE.INI that differs only in Value, so the number read tells which file
  // was used.
  qxtest::WriteFile(dir_.File("system/HERE.INI"), "[Config]\r\nValue=2\r\n");
  {
    CUserProfile profile("BARE.INI", 0);
    ASSERT_TRUE(profile.OpenProfile());
    EXPECT_TRUE(profile.WriteProfileInt("Config", "Value", 42));
  }
  CUserProfile here("HERE.INI", 0);
  ASSERT_TRUE(here.OpenProfile());
  long value = 0;
  // Each outcome has its own number: 1 is the current directory, 2 the system directory, -1 the
  // default, and 0 an output that was not written.
  EXPECT_TRUE(here.ReadProfileInt("Config", "Value", -1, &value));
  qx::SetProfileSystemDirectory(nullptr);
  EXPECT_EQ(value, 1);
  EXPECT_NE(qxtest::ReadFile(dir_.File("BARE.INI")).find("Value=42"), std::string::npos);
  EXPECT_FALSE(qx::FileExists(dir_.File("system/BARE.INI").c_str()));
}

TEST_F(UserProfileTest, AMissingFileCanBeOpenedAndIsCreatedOnlyByAWrite) {
  CUserProfile profile("NEW.INI", 0);
  ASSERT_TRUE(profile.OpenProfile());
  EXPECT_FALSE(qx::FileExists(dir_.File("NEW.INI").c_str()));
  EXPECT_TRUE(profile.WriteProfileInt("WatchDog", "Timeout", -15));
  // The whole file is compared, which fixes the layout a first write produces: the section line,
  // then the key, both ended by CR LF, with the minus sign kept.
  EXPECT_EQ(qxtest::ReadFile(dir_.File("NEW.INI")), "[WatchDog]\r\nTimeout=-15\r\n");
  long value = 0;
  EXPECT_TRUE(profile.ReadProfileInt("WatchDog", "Timeout", 7, &value));
  EXPECT_EQ(value, -15);
  // A missing key still returns true and delivers the default, so the result says that the profile
  // could be read, not that the key exists.
  EXPECT_TRUE(profile.ReadProfileInt("WatchDog", "Missing", 7, &value));
  EXPECT_EQ(value, 7);
}

// A write-protected profile opens and is read as the OS's profile service
// reads it; only the writes fail, quietly, and the file stays as it was.
TEST_F(UserProfileTest, AReadOnlyProfileIsReadAndOnlyItsWritesFail) {
  const std::string before =
      "[Config]\r\nPort=COM7\r\nMode=192,N,8,1\r\n[WatchDog]\r\nTimeout=3\r\n";
  qxtest::WriteFile(dir_.File("RO.INI"), before);
  // The guard lives to the end of the test, so the file is still protected when the writes below
  // are tried.
  qxtest::ReadOnlyFile readOnly(dir_.File("RO.INI"));
  ASSERT_TRUE(readOnly.ok());
  CUserProfile profile("RO.INI", 0);
  ASSERT_TRUE(profile.OpenProfile());
  char port[10] = "";
  char mode[64] = "";
  // The defaults here and for Timeout differ from the stored values, so a read that fell back to
  // its default would show.
  EXPECT_TRUE(profile.ReadProfileString("Config", "Port", "COM2", sizeof port, port));
  EXPECT_TRUE(profile.ReadProfileString("Config", "Mode", "96,N,8,1", sizeof mode, mode));
  EXPECT_STREQ(port, "COM7");
  EXPECT_STREQ(mode, "192,N,8,1");
  long timeout = 0;
  EXPECT_TRUE(profile.ReadProfileInt("WatchDog", "Timeout", 15, &timeout));
  EXPECT_EQ(timeout, 3);
  // Windows refuses such writes; root under Wine is let through (see
  // ReadOnlyFile), so there only the reads can be checked.
  if (qx::kPathSeparator == '\\' && !readOnly.OsRefusesWrites())
    GTEST_SKIP() << "this process may write read-only files (root under Wine)";
  EXPECT_FALSE(profile.WriteProfileInt("WatchDog", "StartAlarm", 5000));
  char newPort[] = "COM9";
  EXPECT_FALSE(profile.WriteProfileStringA("Config", "Port", newPort));
  profile.CloseProfile();
  EXPECT_EQ(qxtest::ReadFile(dir_.File("RO.INI")), before);
  // The listing shows that the refused writes left no second file beside the profile.
  EXPECT_EQ(qxtest::ListDir(dir_.path()), std::vector<std::string>{"RO.INI"});
}

// Profiles that cannot be used: opening fails, reads leave the output alone
// and writes create nothing.
struct UnopenableRow {
  const char* what;
  std::string file;
};

TEST_F(UserProfileTest, AProfileThatCannotBeUsedIsNotOpenedAndSkipsReadsAndWrites) {
  dir_.MakeDir("ADIR.INI");
  // With its extension this name has 404 characters.
  std::string longName(400, 'x');
  const UnopenableRow rows[] = {
      {"a directory", "ADIR.INI"},
      {"a file in a missing directory", dir_.File("missing/P.INI")},
      {"a name longer than the host keeps", longName + ".INI"},
      {"an empty name", ""},
  };
  for (const UnopenableRow& row : rows) {
    CUserProfile profile(row.file.c_str(), 0);
    EXPECT_FALSE(profile.OpenProfile()) << row.what;
    // 99 is not the default passed below, so finding it unchanged shows that a refused read does
    // not even store the default.
    long value = 99;
    EXPECT_FALSE(profile.ReadProfileInt("Config", "Value", 5, &value)) << row.what;
    EXPECT_EQ(value, 99) << row.what;
    char text[8] = "keep";
    EXPECT_FALSE(profile.ReadProfileString("Config", "Port", "COM2", sizeof text, text))
        << row.what;
    EXPECT_STREQ(text, "keep") << row.what;
    EXPECT_FALSE(profile.WriteProfileInt("Config", "Value", 1)) << row.what;
    char port[] = "COM3";
    EXPECT_FALSE(profile.WriteProfileStringA("Config", "Port", port)) << row.what;
  }
  // One listing after the loop covers the writes of all rows: only the directory made at the start
  // may exist, so "missing" was not created either.
  EXPECT_EQ(qxtest::ListDir(dir_.path()), std::vector<std::string>{"ADIR.INI"});
}

TEST_F(UserProfileTest, AClosedProfileSkipsItsAccesses) {
  qxtest::WriteFile(dir_.File("C.INI"), "[Config]\r\nValue=3\r\n");
  CUserProfile profile("C.INI", 0);
  long value = 99;
  // A profile that was never opened refuses reads just as a closed one does; the check for 99
  // further down covers both reads.
  EXPECT_FALSE(profile.ReadProfileInt("Config", "Value", 5, &value));  // not opened yet
  ASSERT_TRUE(profile.OpenProfile());
  EXPECT_TRUE(profile.CloseProfile());
  EXPECT_FALSE(profile.ReadProfileInt("Config", "Value", 5, &value));
  EXPECT_EQ(value, 99);
  EXPECT_FALSE(profile.WriteProfileInt("Config", "Value", 4));
  EXPECT_EQ(qxtest::ReadFile(dir_.File("C.INI")), "[Config]\r\nValue=3\r\n");
}

// ReadProfileString: the value or the default, cut to `size` bytes including
// the terminator; nothing beyond `size` is touched.
struct ReadRow {
  const char* what;
  const char* key;
  // The size told to the read, not that of the real buffer, which has 32 bytes in every row so
  // that a write past the limit lands where the test can see it.
  unsigned long size;
  const char* expected;
};

TEST_F(UserProfileTest, StringReadsAreCutToTheSizeAndNeverOverrun) {
  qxtest::WriteFile(dir_.File("S.INI"), "[Config]\r\nPort=COM123456789\r\nMode=96,N,8,1\r\n");
  // The size counts the terminator: 5 leaves four characters of COM123456789, giving COM1, and 9
  // is just enough for the eight of 96,N,8,1.
  const ReadRow rows[] = {
      {"a value that fits", "Mode", 20, "96,N,8,1"},
      {"a value cut to fit with its terminator", "Port", 5, "COM1"},
      {"exactly the value and its terminator", "Mode", 9, "96,N,8,1"},
      {"one byte: the terminator alone", "Port", 1, ""},
      {"the default when the key is missing", "Missing", 20, "DEFAULT-TEXT"},
      {"the default cut too", "Missing", 4, "DEF"},
  };
  CUserProfile profile("S.INI", 0);
  ASSERT_TRUE(profile.OpenProfile());
  for (const ReadRow& row : rows) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_TRUE(profile.ReadProfileString("Config", row.key, "DEFAULT-TEXT", row.size, buffer))
        << row.what;
    EXPECT_STREQ(buffer, row.expected) << row.what;
    // The check starts at the size, not behind the terminator, so bytes between the two may be
    // changed by the read.
    for (size_t i = row.size; i < sizeof buffer; ++i)
      ASSERT_EQ(buffer[i], '#') << row.what << ": byte " << i << " was written";
  }
  char untouched = '#';
  // With size 0 there is no room even for a terminator, so the read reports failure and must not
  // touch the one byte it is given.
  EXPECT_FALSE(profile.ReadProfileString("Config", "Port", "x", 0, &untouched));
  EXPECT_EQ(untouched, '#');
}

TEST_F(UserProfileTest, WrittenStringsAndIntegersReadBack) {
  CUserProfile profile("W.INI", 0);
  ASSERT_TRUE(profile.OpenProfile());
  char port[] = "COM7";
  EXPECT_TRUE(profile.WriteProfileStringA("Config", "Port", port));
  // This is the largest signed 32-bit value, and so the largest long on Windows.
  EXPECT_TRUE(profile.WriteProfileInt("Config", "DefaultAlarmKey", 2147483647L));
  char text[16];
  profile.ReadProfileString("Config", "Port", "", sizeof text, text);
  EXPECT_STREQ(text, "COM7");
  long value = 0;
  profile.ReadProfileInt("Config", "DefaultAlarmKey", 0, &value);
  EXPECT_EQ(value, 2147483647L);
  // The text in the file is checked as well, since a wrong form that was read back the same way
  // would pass the comparison above.
  EXPECT_NE(qxtest::ReadFile(dir_.File("W.INI")).find("DefaultAlarmKey=2147483647\r\n"),
            std::string::npos);
}

}  // namespace
