// The host program's Win32 parts: LoadLibrary, Ctrl+C, the main window with
// its "Settings..." button, the message loop, and the end by ExitProcess.
#include <windows.h>

#include <cstdio>

#include "host/CWindow.h"
#include "standin/pipe/overlapped_win32.h"
#include "standin/program/console.h"
#include "standin/program/host_program.h"
#include "standin/program/message_loop_win32.h"
#include "standin/program/status_output.h"

namespace qxhost {

const char* const kHostProgramName = "Viroror";
const char* const kDefaultPluginFile = "QXPANELLINK.DLL";
const char* const kConfigOptionHelp =
    "Open the settings dialog (DllConfig) at start, as the main window's \"Settings...\" "
    "button does; the host runs on as usual.";

namespace {

HANDLE g_endEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(g_endEvent);
  return TRUE;
}

// The host's main window: closing it ends the program.
class MainWindow : public CDialogWin {
 public:
  MainWindow() : CDialogWin(nullptr) {}
  int OnClose() override {
    SetEvent(g_endEvent);
    return 1;
  }
};

// "Settings...": calls the plug-in's DllConfig with the main window.
class SettingsButton : public CPushButton {
 public:
  SettingsButton(CWindow* parent, DllConfigFn config, CWindow* host)
      : CPushButton(parent), config_(config), host_(host) {}
  int OnCommand(int) override {
    if (config_) {
      config_(host_);
    } else {
      PrintStatusLine("The plug-in has no settings dialog (no DllConfig).");
    }
    return 1;
  }

 private:
  DllConfigFn config_;
  CWindow* host_;
};

}  // namespace

void PreparePlatform(const HostOptions&) {
  // Lines end in LF exactly as the plug-in's texts do, as on POSIX.
  UseBinaryOutput();
  g_endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool LoadPlugin(const std::string& file, PluginEntries* entries, std::string* error) {
  HMODULE module = LoadLibraryA(file.c_str());
  if (!module) {
    *error = ErrorText(GetLastError());
    return false;
  }
  entries->init =
      reinterpret_cast<DllInitFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllInit")));
  entries->loop =
      reinterpret_cast<DllLoopFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllLoop")));
  entries->config =
      reinterpret_cast<DllConfigFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllConfig")));
  if (!entries->init) {
    *error = "it exports no DllInit";
    return false;
  }
  return true;
}

bool RunConfigFirst(const PluginEntries&, int*) { return false; }

void RunUntilEnd(const HostOptions& options, const PluginEntries& entries) {
  bool windowed = WindowsCanComeUp();
  static MainWindow main;
  static CBlackText label(&main);
  static SettingsButton settings(&main, entries.config, &main);
  if (!windowed) {
    std::fprintf(stderr, "%s: no display; running without windows%s\n", kHostProgramName,
                 options.config ? " (the settings dialog cannot open)" : "");
  } else if (main.Create(kHostProgramName, 360, 12, 260, 120)) {
    std::string text = "Plug-in: " + options.plugin;
    label.Create(text.c_str(), 10, 10, 230, 18);
    settings.Create("Settings...", 10, 40, 110, 28);
    main.SetVisible();
    if (options.config) settings.OnCommand(0);
  } else {
    std::fprintf(stderr, "%s: the main window did not come up; running without windows\n",
                 kHostProgramName);
  }

  WaitForEnd(g_endEvent, windowed, options.seconds);
}

void EndProcess(int exitCode) {
  FlushOutputForEnd();
  ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace qxhost
