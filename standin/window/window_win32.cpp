// The window classes on Win32: real windows. The dialog is a top-level
// window of our own class; texts, entry fields and buttons are the system's
// STATIC, EDIT and BUTTON controls. Each screen window keeps its object in
// GWLP_USERDATA, so the dialog's window procedure hands button clicks to the
// object's OnCommand. The windows run on the thread that created them (the
// host's main thread with its message loop). No C++ library: the
// Microsoft-ABI host's windows are these too.
#include <windows.h>

#include "standin/window/window_state.h"

using qxhost::HandleOf;
using qxhost::StateOf;
using qxhost::WindowKind;

namespace {

constexpr char kDialogClass[] = "QxHostDialog";

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

HWND Hwnd(CWindow* w) { return w ? static_cast<HWND>(HandleOf(w)) : nullptr; }

CWindow* ObjectOf(HWND hwnd) {
  return hwnd ? reinterpret_cast<CWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)) : nullptr;
}

LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      CWindow* control = ObjectOf(reinterpret_cast<HWND>(lParam));
      if (!control) break;
      if (HIWORD(wParam) == BN_CLICKED) control->OnCommand(LOWORD(wParam));
      if (HIWORD(wParam) == EN_CHANGE) control->OnChange();
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      CWindow* control = ObjectOf(reinterpret_cast<HWND>(lParam));
      if (!control || StateOf(control).kind != WindowKind::BlackText) break;
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE: {
      // The close box hides a dialog unless its object takes the close itself.
      CWindow* window = ObjectOf(hwnd);
      if (window && window->OnClose()) return 0;
      if (window) window->SetInvisible();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool RegisterDialogClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DialogProc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kDialogClass;
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

struct SystemClass {
  const char* name;
  DWORD style;
  DWORD exStyle;
};

const SystemClass kDialog{kDialogClass, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                          0};
const SystemClass kStatic{"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 0};
const SystemClass kEdit{"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                        WS_EX_CLIENTEDGE};
const SystemClass kButton{"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0};

const SystemClass& SystemClassOf(qxhost::ScreenClass cls) {
  switch (cls) {
    case qxhost::ScreenClass::Dialog:
      return kDialog;
    case qxhost::ScreenClass::Static:
      return kStatic;
    case qxhost::ScreenClass::Edit:
      return kEdit;
    case qxhost::ScreenClass::Button:
      break;
  }
  return kButton;
}

}  // namespace

namespace qxhost {

bool CreateScreenWindow(CWindow* w, ScreenClass cls, int sizeLimit) {
  HWND hwnd = Hwnd(w);
  if (!hwnd) {
    const SystemClass& system = SystemClassOf(cls);
    bool topLevel = cls == ScreenClass::Dialog;
    HWND parent = Hwnd(w->Parent());
    if (topLevel ? !RegisterDialogClass() : !parent) return false;
    HMENU id =
        topLevel ? nullptr : reinterpret_cast<HMENU>(static_cast<INT_PTR>(StateOf(w).commandId));
    hwnd = CreateWindowExA(system.exStyle, system.name, qxhost::TextOf(StateOf(w)), system.style,
                           StateOf(w).x, StateOf(w).y, StateOf(w).width, StateOf(w).height, parent,
                           id, Instance(), nullptr);
    if (!hwnd) return false;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
    HandleOf(w) = hwnd;
  }
  if (sizeLimit > 0) SendMessageA(hwnd, EM_SETLIMITTEXT, static_cast<WPARAM>(sizeLimit), 0);
  return true;
}

void DestroyScreenWindow(CWindow* window) {
  if (HWND hwnd = Hwnd(window)) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
}

void ShowScreenText(CWindow* window) {
  if (HWND hwnd = Hwnd(window)) SetWindowTextA(hwnd, TextOf(StateOf(window)));
}

bool ReadScreenText(CWindow* window, char* buffer, unsigned size, int* length) {
  HWND hwnd = Hwnd(window);
  if (!hwnd) return false;
  buffer[0] = '\0';
  *length = GetWindowTextA(hwnd, buffer, size > 0x7fffffffu ? 0x7fffffff : static_cast<int>(size));
  return true;
}

void ShowScreenWindow(CWindow* window, bool visible) {
  HWND hwnd = Hwnd(window);
  if (!hwnd) return;
  if (!visible) {
    ShowWindow(hwnd, SW_HIDE);
    return;
  }
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
}

void FocusScreenWindow(CWindow* window) {
  HWND hwnd = Hwnd(window);
  if (!hwnd) return;
  if (!GetParent(hwnd)) {
    // A top-level window: bring it up and put the keys into its first field.
    SetForegroundWindow(hwnd);
    HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    ::SetFocus(first ? first : hwnd);
  } else {
    ::SetFocus(hwnd);
  }
}

}  // namespace qxhost
