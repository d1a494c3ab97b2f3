// What the plug-in delivers and drops, in one view: its own drop rule's
// answer for each event class and service state, heading the check's text;
// the numbering, the files, the watchdog as the plug-in runs with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/config.h"
#include "standin/check/config_check.h"
#include "standin/check/settings_view.h"
#include "tests/support/test_support.h"

namespace {

// Writes the profile as QX.INI into the scratch directory, then hands the check the bare file name
// instead of dir's path, so the ScratchDir has to exist before this is called.
qxhost::ConfigReport Checked(const qxtest::ScratchDir& dir, const std::string& profile) {
  qxtest::WriteFile(dir.File("QX.INI"), profile);
  return qxhost::CheckConfig("QX.INI");
}

// Gives back a pointer into view.classes, so it holds only while that view lives and its rows stay
// put. The first row with the name wins; an unknown name gives nullptr, which callers have to
// test.
const qxhost::SettingsView::EventClassRow* RowOf(const qxhost::SettingsView& view,
                                                 const char* name) {
  // Bound by reference on purpose: with a copy, the returned address would be that of a loop
  // variable already gone.
  for (const auto& row : view.classes)
    if (row.name == name) return &row;
  return nullptr;
}

TEST(SettingsView, DeliversAndDropsWhatThePlugInsDropRuleSays) {
  struct Row {
    const char* what;
    const char* profile;
    const char* line;
  };
  // Each row changes only the switches it names, so the rest show their defaults. In the second
  // row IgnoreVoralarm=0 moves pre-alarm to the delivered side and IgnoreWartung=0 takes
  // maintenance out of the closing "any event in" part. The last row leaves out IgnoreRevision, so
  // revision is the one state still dropped.
  const Row kRows[] = {
      {"the sample's defaults keep only alarms", "[Config]\n",
       "Events with qualifier 00: delivers alarm / drops quiescent state, report, pre-alarm, "
       "fault, organisation, and any event in inspection, maintenance or revision; events with "
       "another qualifier are all delivered"},
      {"pre-alarms and maintenance switched on", "[Config]\nIgnoreVoralarm=0\nIgnoreWartung=0\n",
       "Events with qualifier 00: delivers alarm, pre-alarm / drops quiescent state, report, "
       "fault, organisation, and any event in inspection or revision; events with another "
       "qualifier are all delivered"},
      {"every switch off",
       "[Config]\nIgnoreRuhe=0\nIgnoreMeldung=0\nIgnoreVoralarm=0\nIgnoreStoerung=0\n"
       "IgnoreVoralarmOrganisation=0\nIgnoreInspektion=0\nIgnoreWartung=0\nIgnoreRevision=0\n",
       "Events with qualifier 00: delivers quiescent state, alarm, report, pre-alarm, fault, "
       "organisation / drops none; events with another qualifier are all delivered"},
      {"any value but 0 is on, alarms dropped too",
       "[Config]\nIgnoreAlarm=-3\nIgnoreRuhe=0\nIgnoreMeldung=0\nIgnoreVoralarm=0\n"
       "IgnoreStoerung=0\nIgnoreVoralarmOrganisation=0\nIgnoreInspektion=0\nIgnoreWartung=0\n",
       "Events with qualifier 00: delivers quiescent state, report, pre-alarm, fault, "
       "organisation / drops alarm, and any event in revision; events with another qualifier are "
       "all delivered"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // A new directory for each row, so that no row can read the QX.INI of the one before.
    qxtest::ScratchDir dir;
    qxhost::ConfigReport report = Checked(dir, row.profile);
    // Filled after the check and before the view, so the comparison below speaks for ViewSettings
    // alone. Four bytes of 0x55 read back as 0x55555555, which none of the profiles sets.
    std::memset(&g_config, 0x55, sizeof g_config);
    qxhost::SettingsView view = qxhost::ViewSettings(report, "QX");
    EXPECT_EQ(g_config.IgnoreAlarm, 0x55555555);  // the process's own settings are left alone
    EXPECT_EQ(qxhost::DeliveryLine(view), row.line);
    // The same line heads the check's text.
    EXPECT_NE(qxhost::FormatConfigReport(report).find(std::string(row.line) + "\n"),
              std::string::npos);
  }

  // Each class names the switch that decides it, with its value.
  qxtest::ScratchDir dir;
  // The report is a temporary that ends with this statement, while the view is read further down;
  // the view must not refer back into it.
  qxhost::SettingsView view =
      qxhost::ViewSettings(Checked(dir, "[Config]\nIgnoreWartung=0\n"), "QX");
  const auto* fault = RowOf(view, "fault");
  const auto* maintenance = RowOf(view, "maintenance");
  // ASSERT, not EXPECT: RowOf may have returned nullptr, and the lines below dereference both
  // pointers.
  ASSERT_TRUE(fault && maintenance);
  EXPECT_EQ(fault->rule, "IgnoreStoerung");
  // The profile does not mention IgnoreStoerung, so this 1 is the default the view reports.
  EXPECT_EQ(fault->ruleValue, 1);
  EXPECT_TRUE(fault->dropped);
  EXPECT_EQ(maintenance->rule, "IgnoreWartung");
  EXPECT_EQ(maintenance->bits, 0x40);
  EXPECT_FALSE(maintenance->dropped);
}

TEST(SettingsView, StatesNumberingWritesAndTheWatchdogAsThePlugInRunsWithThem) {
  struct Row {
    const char* profile;
    // A pointer to member lets one table cover several of the view's texts; it fits only fields
    // that are std::string.
    std::string qxhost::SettingsView::*field;
    const char* expected;
  };
  using V = qxhost::SettingsView;
  // The expected texts are fragments, so wording around them may change freely. The watchdog row
  // gives no Timeout: 1800 s / 120 s makes the default 15, and 1800 s are the 30 min shown.
  const Row kRows[] = {
      {"[Config]\n", &V::numbering, "DefaultAlarmKey (8000) for every event"},
      {"[Config]\nUseMGrpAsAlarmKey=1\n[Offset]\nAddOffsetForEventType=1\nAddForVoralarm=100\n",
       &V::numbering,
       "group number + AddOffset (7000), + the event type's offset (AddForVoralarm 100)"},
      {"[Config]\nProtocolTyp=2\nUseMelderLineFilter=1\n", &V::numbering,
       "+ the detector-line filter's offset ([MelderFilter])"},
      {"[Config]\nWriteMsgToIni=1\nWrite2ndMsgToIni=0\n", &V::writes,
       "the message profile qxamsg.ini in the Windows directory"},
      {"[Config]\n", &V::writes, "a message file (.MSG) in LOG, then starts QX.BAT"},
      {"[Config]\n", &V::watchdog,
       "limit Timeout x 120 s = 1800 s (30 min) after the last ENQ or DLE \"?\", then qxarun.cmd "
       "5000; further alarms held back for SleepAfterAlarm 60 min"},
      {"[WatchDog]\nWatchDogActive=0\n", &V::watchdog, "off (WatchDogActive=0)"},
      {"[Config]\nProtocolTyp=0\n", &V::layout, "no texts are decoded"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.profile);
    qxtest::ScratchDir dir;
    qxhost::SettingsView view = qxhost::ViewSettings(Checked(dir, row.profile), "QX");
    // Searches for the fragment and prints the whole field on failure, since the fragment alone
    // would not show what the view said.
    EXPECT_NE((view.*row.field).find(row.expected), std::string::npos) << view.*row.field;
  }

  // A profile that does not open: the plug-in runs with every integer 0.
  qxhost::ConfigReport unopened;
  // The report is default-constructed and never went through CheckConfig, which stands for the
  // profile that did not open.
  qxhost::SettingsView view = qxhost::ViewSettings(unopened, "QX");
  // The mode is text, not an integer, so it keeps a usable default here.
  EXPECT_EQ(view.mode, "96,E,8,1");
  EXPECT_NE(view.watchdog.find("off"), std::string::npos);
  // With the Ignore switches at 0 nothing is dropped, unlike an empty [Config] section, whose
  // defaults keep only alarms.
  EXPECT_NE(qxhost::DeliveryLine(view).find("drops none"), std::string::npos);
}

}  // namespace
