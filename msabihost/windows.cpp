// The window classes of the Microsoft-ABI host: real windows, as the
// stand-in's Win32 ones, without the C++ library (and without the stand-in's
// registry of window objects, which only its tests read). The dialog is a
// top-level window of our own class; texts, entry fields and buttons are the
// system's STATIC, EDIT and BUTTON controls. Each screen window keeps its
// object in GWLP_USERDATA, so the dialog's window procedure hands button
// clicks to the object's OnCommand (through the object's vtable: a subclass
// of the plug-in's gets its own override).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/CWindow.h"

namespace {

// Each constructor stores its kind after its base's has run, so the last one wins: a CBlackText is
// first Text, then BlackText. DialogProc tests for BlackText when a static control asks for its
// colours.
enum class Kind { Window, Dialog, Text, BlackText, EntryField, SizedEF, PushButton };

// Allocated by CWindow's constructor, owned through impl_ and deleted by its destructor.
struct WindowState {
  Kind kind = Kind::Window;
  char text[1024] = "";  // kept until the screen window exists
  int sizeLimit = 0;
  // Given to the control as its id, so it comes back in the low word of WM_COMMAND's wParam and
  // reaches OnCommand.
  int commandId = 0;
};

// Reaches the protected members of any window object.
struct WindowAccess : CWindow {
  // Naming the member through WindowAccess satisfies the protected check, yet the resulting
  // pointer has type member of CWindow, so it applies to an object of any subclass without a cast.
  static void*& Impl(CWindow* w) { return w->*(&WindowAccess::impl_); }
  static void*& Handle(CWindow* w) { return w->*(&WindowAccess::handle_); }
};

WindowState& StateOf(CWindow* w) { return *static_cast<WindowState*>(WindowAccess::Impl(w)); }
// Accepts null, so a window without a parent can pass Parent() straight in.
HWND Hwnd(CWindow* w) { return w ? static_cast<HWND>(WindowAccess::Handle(w)) : nullptr; }

// CreateScreenWindow recognises a dialog by this array's address, not its characters, so kDialog
// must keep pointing here.
constexpr char kDialogClass[] = "QxHostDialog";
std::atomic<int> g_nextCommandId{1000};

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// Null also while the user data is still 0: during CreateWindowExA, and once the destructor has
// cleared it.
CWindow* ObjectOf(HWND hwnd) {
  return hwnd ? reinterpret_cast<CWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)) : nullptr;
}

LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      // lParam is the control's handle; it is 0 for menu and accelerator commands, which go on to
      // DefWindowProcA.
      CWindow* control = ObjectOf(reinterpret_cast<HWND>(lParam));
      if (!control) break;
      if (HIWORD(wParam) == BN_CLICKED) control->OnCommand(LOWORD(wParam));
      if (HIWORD(wParam) == EN_CHANGE) control->OnChange();
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      CWindow* control = ObjectOf(reinterpret_cast<HWND>(lParam));
      // Other static texts keep the system's default colours.
      if (!control || StateOf(control).kind != Kind::BlackText) break;
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkMode(dc, TRANSPARENT);
      // A system brush, owned by the system and not to be deleted. It matches the dialog's
      // background, which shows through the transparent text.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE: {
      // The close box hides a dialog unless its object takes the close itself.
      CWindow* window = ObjectOf(hwnd);
      // A nonzero OnClose means the object dealt with the close. Neither path reaches
      // DefWindowProcA, which would destroy the window and leave handle_ pointing at nothing.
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
  // Stays false after a failed registration, so the next dialog created tries again.
  static bool registered = false;
  if (registered) return true;
  WNDCLASSA wc{};
  wc.lpfnWndProc = DialogProc;
  wc.hInstance = Instance();
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  // A system colour used as a class brush must be passed as its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kDialogClass;
  registered = RegisterClassA(&wc) != 0;
  return registered;
}

struct ScreenClass {
  const char* name;
  DWORD style;
  DWORD exStyle;
};

// Without WS_VISIBLE, unlike the controls below, so a dialog stays hidden until SetVisible and can
// be filled first.
const ScreenClass kDialog{kDialogClass, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                          0};
const ScreenClass kStatic{"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 0};
const ScreenClass kEdit{"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                        WS_EX_CLIENTEDGE};
const ScreenClass kButton{"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0};

// Returns 1 when the screen window exists at the end, else 0. The text is stored before anything
// can fail, so it survives a failed attempt.
int CreateScreenWindow(CWindow* w, const ScreenClass& cls, const char* text, int x, int y,
                       int width, int height) {
  WindowState& s = StateOf(w);
  std::snprintf(s.text, sizeof s.text, "%s", text ? text : "");
  if (Hwnd(w)) return 1;  // created before
  bool topLevel = cls.name == kDialogClass;
  HWND parent = Hwnd(w->Parent());
  // A dialog needs its class registered; a control needs a parent whose screen window was created
  // earlier.
  if (topLevel ? !RegisterDialogClass() : !parent) return 0;
  // For a child window this argument is the control id; for a top-level one it would be a menu.
  HMENU id = topLevel ? nullptr : reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.commandId));
  HWND hwnd = CreateWindowExA(cls.exStyle, cls.name, s.text, cls.style, x, y, width, height, parent,
                              id, Instance(), nullptr);
  if (!hwnd) return 0;
  // Set only after creation, so messages sent during CreateWindowExA find no object and get
  // default handling.
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  WindowAccess::Handle(w) = hwnd;
  return 1;
}

}  // namespace

// --- Construction -------------------------------------------------------------

CWindow::CWindow(CWindow* parent) : parent_(parent), handle_(nullptr), impl_(new WindowState) {
  StateOf(this).commandId = g_nextCommandId++;
}

CWindow::~CWindow() {
  if (HWND hwnd = Hwnd(this)) {
    // Detach first: DestroyWindow sends messages synchronously, and they must not reach an object
    // already partly destroyed.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  delete static_cast<WindowState*>(impl_);
}

CDialogWin::CDialogWin(CWindow* parent) : CWindow(parent) { StateOf(this).kind = Kind::Dialog; }
CText::CText(CWindow* parent) : CWindow(parent) { StateOf(this).kind = Kind::Text; }
CBlackText::CBlackText(CWindow* parent) : CText(parent) { StateOf(this).kind = Kind::BlackText; }
CEntryField::CEntryField(CWindow* parent) : CWindow(parent) {
  StateOf(this).kind = Kind::EntryField;
}
CSizedEF::CSizedEF(CWindow* parent) : CEntryField(parent) { StateOf(this).kind = Kind::SizedEF; }
CPushButton::CPushButton(CWindow* parent) : CWindow(parent) {
  StateOf(this).kind = Kind::PushButton;
}

// --- Default virtual operations: the host's windows answer 0 -----------------

int CWindow::AppendSeparator() { return 0; }
int CWindow::AppendItem(const char*) { return 0; }
int CWindow::LoadResource(int) { return 0; }
int CWindow::SearchItem(const char*) { return 0; }
int CWindow::GetNrOfItems() { return 0; }
int CWindow::SelectItem(int) { return 0; }
int CWindow::GetSelectedItem() { return 0; }
int CWindow::GetItemText(int, char*, unsigned) { return 0; }
int CWindow::DeleteItem(int) { return 0; }
int CWindow::InsertItem(int, const char*) { return 0; }
int CWindow::OnActivate() { return 0; }
int CWindow::OnDeactivate() { return 0; }
int CWindow::OnChange() { return 0; }
int CWindow::OnCommand(int) { return 0; }
int CWindow::OnRightButton(int, int) { return 0; }
int CWindow::OnLeftDoubleClick(int, int) { return 0; }
int CWindow::OnRightDoubleClick(int, int) { return 0; }
int CWindow::OnCreate() { return 0; }
int CWindow::OnFocusSet() { return 0; }
int CWindow::OnFocusLost() { return 0; }
int CWindow::OnEscape() { return 0; }
// 0 lets DialogProc hide the window.
int CWindow::OnClose() { return 0; }
int CWindow::OnHelp() { return 0; }
int CWindow::OnContextMenu(int, int) { return 0; }
int CWindow::OnSelect(int) { return 0; }
int CWindow::OnChar(int) { return 0; }

// --- Operations ------------------------------------------------------------------

CWindow* CWindow::Parent() { return parent_; }

int CWindow::SetText(const char* text) {
  WindowState& s = StateOf(this);
  std::snprintf(s.text, sizeof s.text, "%s", text ? text : "");
  if (HWND hwnd = Hwnd(this)) SetWindowTextA(hwnd, s.text);
  return 1;
}

int CWindow::GetText(char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  if (HWND hwnd = Hwnd(this)) {
    // Leaves a valid empty string if the call below fails.
    buffer[0] = '\0';
    // The system takes an int: a size of 0x80000000 would turn negative without the cap.
    return GetWindowTextA(hwnd, buffer, size > 0x7fffffffu ? 0x7fffffff : static_cast<int>(size));
  }
  const char* text = StateOf(this).text;
  size_t n = std::strlen(text);
  // Size is at least 1 here, so size - 1 cannot wrap. With size 8 and 20 stored characters, 7 are
  // copied, buffer[7] ends them and 7 is returned.
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int CWindow::SetVisible() {
  if (HWND hwnd = Hwnd(this)) {
    ShowWindow(hwnd, SW_SHOW);
    // Paints at once instead of waiting for the message loop.
    UpdateWindow(hwnd);
  }
  return 1;
}

int CWindow::SetInvisible() {
  if (HWND hwnd = Hwnd(this)) ShowWindow(hwnd, SW_HIDE);
  return 1;
}

int CWindow::SetFocus() {
  HWND hwnd = Hwnd(this);
  if (!hwnd) return 1;
  // GetParent gives null for an overlapped window even when it has an owner, so dialogs take this
  // branch.
  if (!GetParent(hwnd)) {
    // A top-level window: bring it up and put the keys into its first field.
    SetForegroundWindow(hwnd);
    // Finds the first control with WS_TABSTOP, an entry field or button; the dialog itself gets
    // the focus if there is none.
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
  // Limits what the user types, not text set by the program: with size 5, an initial text of 8
  // characters stays whole. A size of 0 or less leaves the system's default limit.
  if (created && size > 0) SendMessageA(Hwnd(this), EM_SETLIMITTEXT, static_cast<WPARAM>(size), 0);
  return created;
}

int CPushButton::Create(const char* text, int x, int y, int width, int height) {
  return CreateScreenWindow(this, kButton, text, x, y, width, height);
}
