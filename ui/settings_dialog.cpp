// DllConfig: shows the Port and Mode settings in a small dialog and saves
// them on Ok. The values take effect at the plug-in's next start.
#include "ui/settings_dialog.h"

#include "host/CUserProfile.h"
#include "plugin/config.h"
#include "plugin/entry.h"
#include "plugin/paths.h"

// Construction order is the declaration order below.
CDialogWin SettingsDialog(nullptr);
CBlackText PortLabel(&SettingsDialog);
CSizedEF PortField(&SettingsDialog);
CBlackText ModeLabel(&SettingsDialog);
CSizedEF ModeField(&SettingsDialog);
COkButton OkButton(&SettingsDialog);
CExitButton ExitButton(&SettingsDialog);

int g_dialogCreated = 0;
CWindow* g_dialogHostWindow = nullptr;

namespace {

constexpr const char* kSection = "Config";

void CreateDialogWindows() {
  SettingsDialog.Create("QXPANELLINK configuration", 12, 12, 318, 342);
  PortLabel.Create("Port:", 10, 18, 140, 18);
  PortField.Create("", 160, 15, 140, 24, 4);
  ModeLabel.Create("Mode:", 10, 48, 140, 18);
  ModeField.Create("", 160, 45, 140, 24, 20);
  OkButton.Create("Ok", 10, 280, 90, 28);
  ExitButton.Create("Exit", 210, 280, 90, 28);
}

void LoadField(CUserProfile& profile, const char* key, const char* defaultValue, CWindow& field) {
  char value[kDialogTextSize];
  value[0] = '\0';
  profile.ReadProfileString(kSection, key, defaultValue, sizeof value, value);
  value[sizeof value - 1] = '\0';
  field.SetText(value);
}

void SaveField(CUserProfile& profile, const char* key, CWindow& field) {
  char value[kDialogTextSize];
  value[0] = '\0';
  field.GetText(value, sizeof value);
  value[sizeof value - 1] = '\0';
  profile.WriteProfileStringA(kSection, key, value);
}

// Hides the dialog (both buttons' parent) and hands the focus back to the
// host window. The dialog is named directly rather than found through the
// button: the host's parent accessor is not among the operations the module
// may import.
void CloseDialog() {
  SettingsDialog.SetInvisible();
  if (g_dialogHostWindow) g_dialogHostWindow->SetFocus();
}

}  // namespace

COkButton::COkButton(CWindow* parent) : CPushButton(parent) {}

int COkButton::OnCommand(int) {
  CUserProfile profile(g_paths.IniPath, 0);
  if (profile.OpenProfile()) {
    SaveField(profile, "Port", PortField);
    SaveField(profile, "Mode", ModeField);
    profile.CloseProfile();
  }
  CloseDialog();
  return 1;
}

CExitButton::CExitButton(CWindow* parent) : CPushButton(parent) {}

int CExitButton::OnCommand(int) {
  CloseDialog();
  return 1;
}

extern "C" void DllConfig(CWindow* hostWindow) {
  CUserProfile profile(g_paths.IniPath, 0);
  if (!g_dialogCreated) {
    CreateDialogWindows();
    g_dialogCreated = 1;
  }
  g_dialogHostWindow = hostWindow;
  if (profile.OpenProfile()) {
    LoadField(profile, "Port", kDefaultPort, PortField);
    LoadField(profile, "Mode", kUnopenedMode, ModeField);
    SettingsDialog.SetVisible();
    SettingsDialog.SetFocus();
  }
}
