// The settings dialog, driven through the host's window objects: what it
// shows, what Ok saves, what Exit discards, and a profile that cannot be used.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/CWindow.h"
#include "platform/private_profile.h"
#include "plugin/entry.h"
#include "plugin/paths.h"
#include "standin/window/window_registry.h"
#include "tests/support/plugin_globals.h"
#include "tests/support/test_support.h"
#include "ui/settings_dialog.h"

namespace {

using qxhost::Describe;
using qxhost::WindowInfo;
using qxhost::WindowKind;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseProfile(dir_.File("QXPANELLINK.INI"));
    SettingsDialog.SetInvisible();  // whatever an earlier test left open
  }
  void TearDown() override { SettingsDialog.SetInvisible(); }

  void UseProfile(const std::string& path) {
    std::snprintf(g_paths.IniPath, sizeof g_paths.IniPath, "%s", path.c_str());
  }
  void WriteProfile(const std::string& text) { qxtest::WriteFile(g_paths.IniPath, text); }
  std::string ProfileValue(const char* key) {
    char value[256];
    qx::GetPrivateProfileString("Config", key, "<missing>", value, sizeof value, g_paths.IniPath);
    return value;
  }
  std::string Text(CWindow& window) { return Describe(&window).text; }
  bool DialogShown() { return qxhost::IsShown(&SettingsDialog); }

  qxtest::SavedPluginGlobals saved_;
  qxtest::ScratchDir dir_;
  CWindow host_{nullptr};  // the host's own window, handed to DllConfig
};

// --- Layout ---------------------------------------------------------------------

struct LayoutRow {
  CWindow* window;
  WindowKind kind;
  const char* text;  // nullptr: a field, its text comes from the profile
  int x, y, width, height, sizeLimit;
};

TEST_F(DialogTest, CreatesTheSevenWindowsOnceAsTheTableLaysThemOut) {
  WriteProfile("[Config]\nPort=COM3\n");
  DllConfig(&host_);
  const LayoutRow rows[] = {
      // The dialog: a top-level window titled with the module's name.
      {&SettingsDialog, WindowKind::Dialog, "QXPANELLINK configuration", 12, 12, 318, 342, 0},
      {&PortLabel, WindowKind::BlackText, "Port:", 10, 18, 140, 18, 0},
      // The port field takes at most 4 characters ("COM2").
      {&PortField, WindowKind::SizedEF, nullptr, 160, 15, 140, 24, 4},
      {&ModeLabel, WindowKind::BlackText, "Mode:", 10, 48, 140, 18, 0},
      // The mode field takes at most 20 characters.
      {&ModeField, WindowKind::SizedEF, nullptr, 160, 45, 140, 24, 20},
      {&OkButton, WindowKind::PushButton, "Ok", 10, 280, 90, 28, 0},
      {&ExitButton, WindowKind::PushButton, "Exit", 210, 280, 90, 28, 0},
  };
  // The geometry is what Create was given (whether a screen window could be
  // made depends on a display, which headless runs lack).
  for (const LayoutRow& row : rows) {
    WindowInfo info = Describe(row.window);
    std::string name = qxhost::KindName(row.kind);
    EXPECT_EQ(info.kind, row.kind) << name;
    if (row.text) {
      EXPECT_EQ(info.text, row.text);
    }
    EXPECT_EQ(info.parent, row.window == &SettingsDialog ? nullptr : &SettingsDialog) << name;
    EXPECT_EQ(info.x, row.x) << name;
    EXPECT_EQ(info.y, row.y) << name;
    EXPECT_EQ(info.width, row.width) << name;
    EXPECT_EQ(info.height, row.height) << name;
    EXPECT_EQ(info.sizeLimit, row.sizeLimit) << name;
  }
  // The children in table order, and nothing else belongs to the dialog.
  EXPECT_EQ(qxhost::ChildrenOf(&SettingsDialog),
            (std::vector<CWindow*>{&PortLabel, &PortField, &ModeLabel, &ModeField, &OkButton,
                                   &ExitButton}));
  EXPECT_NE(g_dialogCreated, 0);
}

// --- Loading ----------------------------------------------------------------------

struct LoadRow {
  const char* what;
  const char* profile;  // nullptr: no file yet
  const char* port;
  const char* mode;
};

class DialogLoadTest : public DialogTest, public ::testing::WithParamInterface<LoadRow> {};

TEST_P(DialogLoadTest, FillsBothFieldsFromTheProfileAndShowsTheDialogWithTheFocus) {
  const LoadRow& row = GetParam();
  if (row.profile) WriteProfile(row.profile);
  DllConfig(&host_);
  EXPECT_EQ(Text(PortField), row.port) << row.what;
  EXPECT_EQ(Text(ModeField), row.mode) << row.what;
  EXPECT_TRUE(DialogShown()) << row.what;
  EXPECT_EQ(qxhost::FocusedWindow(), &SettingsDialog) << row.what;
  EXPECT_EQ(g_dialogHostWindow, &host_);
}

const LoadRow kLoadRows[] = {
    // Both keys present: shown as they are.
    {"both keys", "[Config]\nPort=COM7\nMode=19,N,8,1\n", "COM7", "19,N,8,1"},
    // No Mode key: the dialog's default has even parity (the loader at start-up
    // would use "96,N,8,1").
    {"no mode key", "[Config]\nPort=COM5\n[WatchDog]\nMode=1,N,8,1\n", "COM5", "96,E,8,1"},
    // A profile without the section: both defaults.
    {"no config section", "[WatchDog]\nTimeout=3\n", "COM2", "96,E,8,1"},
    // No file yet (it can be created, so the profile opens): both defaults.
    {"no file", nullptr, "COM2", "96,E,8,1"},
    // A port name longer than the field's typing limit of 4 is shown whole, so
    // Ok cannot save it cut.
    {"long port name", "[Config]\nPort=COM12\n", "COM12", "96,E,8,1"},
};

std::string RowName(const ::testing::TestParamInfo<LoadRow>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Profiles, DialogLoadTest, ::testing::ValuesIn(kLoadRows), RowName);

// --- Ok and Exit ------------------------------------------------------------------

TEST_F(DialogTest, OkSavesBothFieldsKeepsTheOtherKeysAndClosesTheDialog) {
  WriteProfile("[Config]\nPort=COM7\nMode=19,N,8,1\nEnqIntervalSec=3\n[WatchDog]\nTimeout=4\n");
  DllConfig(&host_);
  qxhost::TypeText(&PortField, "COM9");
  qxhost::TypeText(&ModeField, "48,O,7,2");
  qxhost::Click(&OkButton);
  EXPECT_EQ(ProfileValue("Port"), "COM9");
  EXPECT_EQ(ProfileValue("Mode"), "48,O,7,2");
  EXPECT_EQ(ProfileValue("EnqIntervalSec"), "3");
  EXPECT_EQ(qx::GetPrivateProfileInt("WatchDog", "Timeout", 0, g_paths.IniPath), 4);
  EXPECT_FALSE(DialogShown());
  EXPECT_EQ(qxhost::FocusedWindow(), &host_);
}

TEST_F(DialogTest, OkWritesTheShownDefaultsIntoAProfileThatLackedThem) {
  WriteProfile("[WatchDog]\nTimeout=4\n");
  DllConfig(&host_);
  qxhost::Click(&OkButton);
  EXPECT_EQ(ProfileValue("Port"), "COM2");
  EXPECT_EQ(ProfileValue("Mode"), "96,E,8,1");
}

TEST_F(DialogTest, ExitDiscardsTheEditsAndHandsTheFocusBack) {
  const std::string profile = "[Config]\nPort=COM7\nMode=19,N,8,1\n";
  WriteProfile(profile);
  DllConfig(&host_);
  qxhost::TypeText(&PortField, "COM9");
  qxhost::TypeText(&ModeField, "48,O,7,2");
  qxhost::Click(&ExitButton);
  EXPECT_EQ(qxtest::ReadFile(g_paths.IniPath), profile);
  EXPECT_FALSE(DialogShown());
  EXPECT_EQ(qxhost::FocusedWindow(), &host_);
}

TEST_F(DialogTest, ASecondCallReusesTheWindowsAndReloadsTheFields) {
  WriteProfile("[Config]\nPort=COM7\nMode=19,N,8,1\n");
  DllConfig(&host_);
  size_t windows = qxhost::AllWindows().size();
  qxhost::TypeText(&PortField, "COM9");
  qxhost::Click(&ExitButton);
  // A label changed behind the dialog's back would be reset if its windows were made again.
  PortLabel.SetText("Port (kept):");
  WriteProfile("[Config]\nPort=COM4\n");
  CWindow otherHost(nullptr);
  DllConfig(&otherHost);
  EXPECT_EQ(Text(PortField), "COM4");
  EXPECT_EQ(Text(ModeField), "96,E,8,1");
  EXPECT_EQ(Text(PortLabel), "Port (kept):");
  EXPECT_EQ(qxhost::AllWindows().size(), windows + 1);  // only otherHost is new
  EXPECT_TRUE(DialogShown());
  // Closing now gives the focus to the host window of the latest call.
  qxhost::Click(&ExitButton);
  EXPECT_EQ(qxhost::FocusedWindow(), &otherHost);
  PortLabel.SetText("Port:");
}

TEST_F(DialogTest, AnUnopenableProfileShowsNoDialogAndOkThenSavesNothingButCloses) {
  UseProfile(dir_.File("missing-dir/QXPANELLINK.INI"));
  DllConfig(&host_);
  EXPECT_FALSE(DialogShown());
  EXPECT_NE(qxhost::FocusedWindow(), &SettingsDialog);
  // Should Ok be pressed anyway (the dialog still open from before), it saves nothing and closes.
  SettingsDialog.SetVisible();
  qxhost::TypeText(&PortField, "COM9");
  qxhost::Click(&OkButton);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("missing-dir")));
  EXPECT_FALSE(DialogShown());
  EXPECT_EQ(qxhost::FocusedWindow(), &host_);
}

TEST_F(DialogTest, ClosingWithoutAHostWindowOnlyHidesTheDialog) {
  WriteProfile("[Config]\nPort=COM7\n");
  DllConfig(nullptr);
  EXPECT_TRUE(DialogShown());
  qxhost::Click(&ExitButton);
  EXPECT_FALSE(DialogShown());
  EXPECT_EQ(qxhost::FocusedWindow(), nullptr);
}

}  // namespace
