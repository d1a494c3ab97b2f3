// Loading the plug-in's configuration from its profile: the defaults and the
// profile they leave behind, a profile's own values taken and written back
// as they are, and a profile that cannot be opened.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/CUserProfile.h"
#include "platform/private_profile.h"
#include "plugin/config.h"
#include "tests/support/test_support.h"

namespace {

class LoadPluginConfigTest : public ::testing::Test {
 protected:
  // Loads QXPANELLINK.INI of the scratch directory into `config`, which is
  // all zero before, as at load.
  int Load(PluginConfig& config) {
    std::memset(&config, 0, sizeof config);
    CUserProfile profile("QXPANELLINK.INI", 0);
    return LoadPluginConfig(profile, config);
  }
  // A key's value in the profile file; "missing" when it has none.
  std::string InFile(const char* section, const char* key) {
    char value[128];
    qx::GetPrivateProfileString(section, key, "missing", value, sizeof value, profile_.c_str());
    return value;
  }

  qxtest::ScratchDir dir_;
  const std::string profile_ = dir_.File("QXPANELLINK.INI");
};

// Every integer key is taken from the profile or its default and written
// back at once with the value taken; Port and Mode are read, never written.
TEST_F(LoadPluginConfigTest, TakesEveryKeyAndWritesEachIntegerBackAsTaken) {
  struct Case {
    const char* what;
    const char* profile;
    std::map<std::string, int> set;  // keys the profile sets, each unlike its default
    const char* port;
    const char* mode;
    const char* portInFile;
    const char* modeInFile;
  };
  // clang-format off
  const Case cases[] = {
      {"an empty profile: the defaults, and every integer key added", "", {}, "COM2", "96,N,8,1", "missing", "missing"},
      {"the profile's own values (a Port of 12 characters is cut to 9)",
       "[Config]\nPort=COM123456789\nMode=192,E,8,1\nDefaultAlarmKey=1234\n"
       "IgnoreAlarm=1\nEnqIntervalSec=0\n[Offset]\nAddForAlarm=-5\n"
       "[WatchDog]\nTimeout=3\nSleepAfterAlarm=0\n",
       {{"DefaultAlarmKey", 1234}, {"IgnoreAlarm", 1}, {"EnqIntervalSec", 0}, {"AddForAlarm", -5}, {"Timeout", 3}, {"SleepAfterAlarm", 0}},
       "COM123456", "192,E,8,1", "COM123456789", "192,E,8,1"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qxtest::WriteFile(profile_, c.profile);
    PluginConfig config;
    EXPECT_EQ(Load(config), 1);
    EXPECT_STREQ(config.Port, c.port);
    EXPECT_STREQ(config.Mode, c.mode);
    for (const ConfigKey& key : kConfigKeys) {
      SCOPED_TRACE(key.key);
      const auto given = c.set.find(key.key);
      const int32_t expected = given != c.set.end() ? given->second : key.defaultValue;
      EXPECT_EQ(config.*key.field, expected);
      EXPECT_EQ(InFile(key.section, key.key), std::to_string(expected));
    }
    EXPECT_EQ(InFile("Config", "Port"), c.portInFile);
    EXPECT_EQ(InFile("Config", "Mode"), c.modeInFile);
  }
}

// A directory where the profile should be: nothing is read or written, the
// port settings are those of an unopened profile and every integer stays 0.
TEST_F(LoadPluginConfigTest, AProfileThatCannotBeOpenedLeavesEveryIntegerAtZero) {
  dir_.MakeDir("QXPANELLINK.INI");
  PluginConfig config;
  EXPECT_EQ(Load(config), 0);
  EXPECT_STREQ(config.Port, "COM2");
  EXPECT_STREQ(config.Mode, "96,E,8,1");
  for (const ConfigKey& key : kConfigKeys) EXPECT_EQ(config.*key.field, 0) << key.key;
  EXPECT_EQ(qxtest::ListDir(dir_.path()), std::vector<std::string>{"QXPANELLINK.INI"});
  EXPECT_TRUE(qxtest::ListDir(profile_).empty());
}

}  // namespace
