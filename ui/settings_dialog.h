// The settings dialog: the seven module-level windows behind DllConfig
// (declared in plugin/entry.h). Runs on the host's window thread only.
#pragma once

#include "host/CWindow.h"

// Ok: saves Port and Mode to the profile, then closes the dialog.
class COkButton : public CPushButton {
 public:
  explicit COkButton(CWindow* parent);
  int OnCommand(int commandId) override;
};

// Exit: closes the dialog without saving.
class CExitButton : public CPushButton {
 public:
  explicit CExitButton(CWindow* parent);
  int OnCommand(int commandId) override;
};

// Built at load in this order; all but the dialog have it as parent.
extern CDialogWin SettingsDialog;
extern CBlackText PortLabel;
extern CSizedEF PortField;
extern CBlackText ModeLabel;
extern CSizedEF ModeField;
extern COkButton OkButton;
extern CExitButton ExitButton;

// Non-zero once the on-screen windows were created (at the first DllConfig).
extern int g_dialogCreated;
// The host window of the latest DllConfig; gets the focus back on close.
extern CWindow* g_dialogHostWindow;

// Size of the buffers the fields are loaded from and saved through.
constexpr unsigned kDialogTextSize = 1024;
