// The window classes on Win32: real windows. The dialog is a top-level
// window of our own class; texts, entry fields and buttons are the system's
// STATIC, EDIT and BUTTON controls. Each screen window keeps its object in
// GWLP_USERDATA, so the dialog's window procedure hands button clicks to the
// object's OnCommand. The windows run on the thread that created them (the
// host's main thread with its message loop).
#include <windows.h>

#include <cstring>

#include "standin/window/window_state.h"

using qxhost::HandleOf;
using qxhost::StateOf;
using qxhost::WindowKind;
using qxhost::WindowState;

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

struct ScreenClass {
  const char* name;
  DWORD style;
  DWORD exStyle;
};

int CreateScreenWindow(CWindow* w, const ScreenClass& cls, const char* text, int x, int y,
                       int width, int height) {
  WindowState& s = StateOf(w);
  s.text = text ? text : "";
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  bool topLevel = cls.name == kDialogClass;
  s.visible = !topLevel;
  if (Hwnd(w)) return 1;  // created before
  HWND parent = Hwnd(w->Parent());
  if (topLevel ? !RegisterDialogClass() : !parent) return 0;
  HMENU id = topLevel ? nullptr : reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.commandId));
  HWND hwnd = CreateWindowExA(cls.exStyle, cls.name, s.text.c_str(), cls.style, x, y, width, height,
                              parent, id, Instance(), nullptr);
  if (!hwnd) return 0;
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  HandleOf(w) = hwnd;
  s.created = true;
  return 1;
}

const ScreenClass kDialog{kDialogClass, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                          0};
const ScreenClass kStatic{"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 0};
const ScreenClass kEdit{"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                        WS_EX_CLIENTEDGE};
const ScreenClass kButton{"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0};

}  // namespace

namespace qxhost {

void DescribePlatform(CWindow* window, WindowInfo* info) {
  HWND hwnd = Hwnd(window);
  info->created = hwnd != nullptr;
  if (!hwnd) return;
  char text[1024];
  GetWindowTextA(hwnd, text, sizeof text);
  info->text = text;
}

}  // namespace qxhost

CWindow::~CWindow() {
  if (HWND hwnd = Hwnd(this)) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  qxhost::UnregisterWindow(this);
  delete static_cast<WindowState*>(impl_);
}

int CWindow::SetText(const char* text) {
  WindowState& s = StateOf(this);
  s.text = text ? text : "";
  if (HWND hwnd = Hwnd(this)) SetWindowTextA(hwnd, s.text.c_str());
  return 1;
}

int CWindow::GetText(char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  if (HWND hwnd = Hwnd(this)) {
    buffer[0] = '\0';
    return GetWindowTextA(hwnd, buffer, size > 0x7fffffffu ? 0x7fffffff : static_cast<int>(size));
  }
  const std::string& text = StateOf(this).text;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int CWindow::SetVisible() {
  StateOf(this).visible = true;
  if (HWND hwnd = Hwnd(this)) {
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
  }
  return 1;
}

int CWindow::SetInvisible() {
  StateOf(this).visible = false;
  for (CWindow* w = qxhost::FocusedWindow(); w; w = w->Parent()) {
    if (w == this) {
      qxhost::SetFocusedWindow(nullptr);
      break;
    }
  }
  if (HWND hwnd = Hwnd(this)) ShowWindow(hwnd, SW_HIDE);
  return 1;
}

int CWindow::SetFocus() {
  qxhost::SetFocusedWindow(this);
  HWND hwnd = Hwnd(this);
  if (!hwnd) return 1;
  if (!GetParent(hwnd)) {
    // A top-level window: bring it up and put the keys into its first field.
    SetForegroundWindow(hwnd);
    HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    ::SetFocus(first ? first : hwnd);
  } else {
    ::SetFocus(hwnd);
  }
  return 1;
}

int CDialogWin::Create(const char* title, int x, int y, int width, int height) {
  return CreateScreenWindow(this, kDialog, title, x, y, width, height);
}

int CText::Create(const char* text, int x, int y, int width, int height) {
  return CreateScreenWindow(this, kStatic, text, x, y, width, height);
}

int CBlackText::Create(const char* text, int x, int y, int width, int height) {
  return CreateScreenWindow(this, kStatic, text, x, y, width, height);
}

int CEntryField::Create(const char* text, int x, int y, int width, int height) {
  return CreateScreenWindow(this, kEdit, text, x, y, width, height);
}

int CSizedEF::Create(const char* text, int x, int y, int width, int height, int size) {
  StateOf(this).sizeLimit = size > 0 ? size : 0;
  int created = CreateScreenWindow(this, kEdit, text, x, y, width, height);
  if (created && size > 0) SendMessageA(Hwnd(this), EM_SETLIMITTEXT, static_cast<WPARAM>(size), 0);
  return created;
}

int CPushButton::Create(const char* text, int x, int y, int width, int height) {
  return CreateScreenWindow(this, kButton, text, x, y, width, height);
}
