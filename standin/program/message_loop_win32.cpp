// The Win32 hosts' wait for the end, with their windows' messages.
#include "standin/program/message_loop_win32.h"

namespace qxhost {

namespace {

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

}  // namespace

bool WindowsCanComeUp() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  bool wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
  if (!wine) return true;
  char value[256];
  return GetEnvironmentVariableA("DISPLAY", value, sizeof value) > 0 ||
         GetEnvironmentVariableA("WAYLAND_DISPLAY", value, sizeof value) > 0;
}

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

}  // namespace qxhost
