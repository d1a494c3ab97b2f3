// The Win32 hosts' main window and their wait for the end, with the windows'
// messages.
#include "standin/program/message_loop_win32.h"

#include <cstdio>

#include "host/CWindow.h"
#include "standin/program/status_output.h"

namespace qxhost {

namespace {

// The host's main window: closing it ends the program.
class MainWindow : public CDialogWin {
 public:
  MainWindow() : CDialogWin(nullptr) {}
  HANDLE endEvent = nullptr;
  int OnClose() override {
    SetEvent(endEvent);
    return 1;
  }
};

// "Settings...": calls the plug-in's DllConfig with the main window.
class SettingsButton : public CPushButton {
 public:
  explicit SettingsButton(CWindow* parent) : CPushButton(parent) {}
  void (*config)(CWindow*) = nullptr;
  int OnCommand(int) override {
    if (config) {
      config(Parent());
    } else {
      PrintStatusLine("The plug-in has no settings dialog (no DllConfig).");
    }
    return 1;
  }
};

void DispatchMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Tab and Enter move between the controls of a top-level window.
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (top && IsDialogMessageA(top, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void WaitForEnd(HANDLE endEvent, bool windowed, double seconds);

}  // namespace

bool WindowsCanComeUp() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  bool wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
  if (!wine) return true;
  char value[256];
  return GetEnvironmentVariableA("DISPLAY", value, sizeof value) > 0 ||
         GetEnvironmentVariableA("WAYLAND_DISPLAY", value, sizeof value) > 0;
}

void RunMainWindowUntilEnd(const MainWindowRun& run) {
  bool windowed = WindowsCanComeUp();
  static MainWindow main;
  static CBlackText label(&main);
  static SettingsButton settings(&main);
  main.endEvent = run.endEvent;
  settings.config = run.config;
  if (!windowed) {
    std::fprintf(stderr, "%s: no display; running without windows%s\n", run.program,
                 run.openConfig ? " (the settings dialog cannot open)" : "");
  } else if (main.Create(run.title, 360, 12, 260, 120)) {
    char text[600];
    std::snprintf(text, sizeof text, "Plug-in: %s", run.plugin);
    label.Create(text, 10, 10, 230, 18);
    settings.Create("Settings...", 10, 40, 110, 28);
    main.SetVisible();
    if (run.openConfig) settings.OnCommand(0);
  } else {
    std::fprintf(stderr, "%s: the main window did not come up; running without windows\n",
                 run.program);
  }
  WaitForEnd(run.endEvent, windowed, run.seconds);
}

namespace {

void WaitForEnd(HANDLE endEvent, bool windowed, double seconds) {
  bool limited = seconds > 0;
  DWORD start = GetTickCount();
  // Longer than about 24 days is as good as no limit for a test host.
  constexpr double kMaxLimitMs = 2147483647.0;
  double wantedMs = seconds * 1000;
  DWORD limitMs =
      !limited ? 0 : static_cast<DWORD>(wantedMs < kMaxLimitMs ? wantedMs : kMaxLimitMs);
  for (;;) {
    DWORD waitMs = INFINITE;
    if (limited) {
      DWORD elapsed = GetTickCount() - start;
      if (elapsed >= limitMs) return;
      waitMs = limitMs - elapsed;
    }
    // Without windows the thread keeps away from message queues, which would
    // bring up a desktop all the same.
    DWORD woke = windowed ? MsgWaitForMultipleObjects(1, &endEvent, FALSE, waitMs, QS_ALLINPUT)
                          : WaitForSingleObject(endEvent, waitMs);
    if (woke == WAIT_OBJECT_0) return;  // Ctrl+C or the main window closed
    if (woke == WAIT_TIMEOUT) return;
    DispatchMessages();
  }
}

}  // namespace

}  // namespace qxhost
