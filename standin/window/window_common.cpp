// The window classes' portable part: constructors, what each operation does
// to the window's state before the platform's screen window follows it
// (window_<platform>.cpp), the default virtual operations (all answer 0), and
// the window objects' list (window_list.cpp). No C++ library: the
// Microsoft-ABI host has its window classes from here too; the registry's
// readings for the host program and tests are window_registry.cpp's.
#include <atomic>
#include <cstring>

#include "standin/window/window_state.h"

namespace qxhost {

namespace {

// Reaches the protected members of any window object.
struct WindowAccess : CWindow {
  // Naming impl_ through the derived struct satisfies protected access, while the member pointer's
  // type stays a CWindow member. It therefore applies to any window object without casting it to
  // WindowAccess.
  static void*& Impl(CWindow* w) { return w->*(&WindowAccess::impl_); }
  static void*& Handle(CWindow* w) { return w->*(&WindowAccess::handle_); }
};

// Hands out 1000, 1001, 1002 and so on; the atomic counter keeps ids distinct when windows are
// constructed on several threads.
int NextCommandId() {
  static std::atomic<int> next{1000};
  return next++;
}

}  // namespace

// Valid from CWindow's initializer list, which allocates the state, until the destructor deletes
// it.
WindowState& StateOf(CWindow* window) {
  return *static_cast<WindowState*>(WindowAccess::Impl(window));
}

void*& HandleOf(CWindow* window) { return WindowAccess::Handle(window); }

// Null is stored as an empty string. The copy is made before the old text is freed, so `text` may
// point into the state's own text. The size counts the terminator: "ABC" takes 4 bytes.
void SetStateText(WindowState& state, const char* text) {
  size_t size = std::strlen(text ? text : "") + 1;
  char* copy = new char[size];
  std::memcpy(copy, text ? text : "", size);
  delete[] state.text;
  state.text = copy;
}

const char* KindName(WindowKind kind) {
  switch (kind) {
    case WindowKind::Window:
      return "CWindow";
    case WindowKind::Dialog:
      return "CDialogWin";
    case WindowKind::Text:
      return "CText";
    case WindowKind::BlackText:
      return "CBlackText";
    case WindowKind::EntryField:
      return "CEntryField";
    case WindowKind::SizedEF:
      return "CSizedEF";
    case WindowKind::PushButton:
      return "CPushButton";
  }
  return "CWindow";
}

}  // namespace qxhost

using qxhost::ScreenClass;
using qxhost::StateOf;
using qxhost::WindowKind;
using qxhost::WindowState;

// --- Constructors -------------------------------------------------------------

CWindow::CWindow(CWindow* parent)
    : parent_(parent), handle_(nullptr), impl_(new qxhost::WindowState) {
  StateOf(this).commandId = qxhost::NextCommandId();
  // Registration writes the list links into the state, so impl_ must be set first.
  qxhost::RegisterWindow(this);
}

CWindow* CWindow::Parent() { return parent_; }

// CDialogWin, CBlackText and CSizedEF have no constructor of their own
// (host/CWindow.h): each window's kind is that of the class whose Create made it.
CText::CText(CWindow* parent) : CWindow(parent) {}
CEntryField::CEntryField(CWindow* parent) : CWindow(parent) {}
CPushButton::CPushButton(CWindow* parent) : CWindow(parent) {}

// --- Operations: the state, then the screen window ----------------------------

CWindow::~CWindow() {
  // The screen window goes first, while handle and state still exist. Unregistering then needs the
  // state's links to join the neighbours, so the state is freed last.
  qxhost::DestroyScreenWindow(this);
  qxhost::UnregisterWindow(this);
  delete[] StateOf(this).text;
  delete static_cast<WindowState*>(impl_);
}

// The state changes first because ShowScreenText reads the new text from it.
int CWindow::SetText(const char* text) {
  qxhost::SetStateText(StateOf(this), text);
  qxhost::ShowScreenText(this);
  return 1;
}

int CWindow::GetText(char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  int length = 0;
  // On Win32 what the user typed is in the control, not in the state, so the screen is asked
  // first. The state answers when there is no screen window.
  if (qxhost::ReadScreenText(this, buffer, size, &length)) return length;
  const char* text = qxhost::TextOf(StateOf(this));
  size_t stored = std::strlen(text);
  // One byte is kept for the terminator: "HELLO" with size 4 gives "HEL" and returns 3. Size 0 has
  // already returned, so size - 1 cannot wrap.
  size_t n = stored < size - 1 ? stored : size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int CWindow::SetVisible() {
  StateOf(this).visible = true;
  qxhost::ShowScreenWindow(this, true);
  return 1;
}

int CWindow::SetInvisible() {
  StateOf(this).visible = false;
  // A hidden window gives up the focus, also when one of its children has it.
  for (CWindow* w = qxhost::FocusedWindow(); w; w = w->Parent()) {
    // The walk climbs from the focused window. With the focus in a dialog's entry field, hiding
    // the dialog matches at the second step and clears it; a focus outside this window's subtree
    // stays.
    if (w == this) {
      qxhost::SetFocusedWindow(nullptr);
      break;
    }
  }
  qxhost::ShowScreenWindow(this, false);
  return 1;
}

int CWindow::SetFocus() {
  // The registry records this window even when Win32 passes a dialog's keys on to its first tab
  // field.
  qxhost::SetFocusedWindow(this);
  qxhost::FocusScreenWindow(this);
  return 1;
}

namespace {

// A dialog starts hidden; a control shows with its parent. The state keeps
// what Create was given also when the system makes no screen window.
int CreateWithState(CWindow* w, WindowKind kind, ScreenClass cls, const char* text, int x, int y,
                    int width, int height, int sizeLimit = 0) {
  WindowState& s = StateOf(w);
  s.kind = kind;
  qxhost::SetStateText(s, text);
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  s.visible = cls != ScreenClass::Dialog;
  if (!qxhost::CreateScreenWindow(w, cls, sizeLimit)) return 0;
  s.created = true;
  return 1;
}

}  // namespace

int CDialogWin::Create(const char* title, int x, int y, int width, int height) {
  return CreateWithState(this, WindowKind::Dialog, ScreenClass::Dialog, title, x, y, width, height);
}

int CText::Create(const char* text, int x, int y, int width, int height) {
  return CreateWithState(this, WindowKind::Text, ScreenClass::Static, text, x, y, width, height);
}

int CBlackText::Create(const char* text, int x, int y, int width, int height) {
  return CreateWithState(this, WindowKind::BlackText, ScreenClass::Static, text, x, y, width,
                         height);
}

int CEntryField::Create(const char* text, int x, int y, int width, int height) {
  return CreateWithState(this, WindowKind::EntryField, ScreenClass::Edit, text, x, y, width,
                         height);
}

int CSizedEF::Create(const char* text, int x, int y, int width, int height, int size) {
  StateOf(this).sizeLimit = size > 0 ? size : 0;
  return CreateWithState(this, WindowKind::SizedEF, ScreenClass::Edit, text, x, y, width, height,
                         StateOf(this).sizeLimit);
}

int CPushButton::Create(const char* text, int x, int y, int width, int height) {
  return CreateWithState(this, WindowKind::PushButton, ScreenClass::Button, text, x, y, width,
                         height);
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
// Reached by a Win32 button click and by the registry's Click, which returns this answer to its
// caller.
int CWindow::OnCommand(int) { return 0; }
int CWindow::OnRightButton(int, int) { return 0; }
int CWindow::OnLeftDoubleClick(int, int) { return 0; }
int CWindow::OnRightDoubleClick(int, int) { return 0; }
int CWindow::OnCreate() { return 0; }
int CWindow::OnFocusSet() { return 0; }
int CWindow::OnFocusLost() { return 0; }
int CWindow::OnEscape() { return 0; }
// Answering 0 lets the Win32 close box hide the dialog; an override that answers nonzero takes
// over the close and the dialog stays as it is.
int CWindow::OnClose() { return 0; }
int CWindow::OnHelp() { return 0; }
int CWindow::OnContextMenu(int, int) { return 0; }
int CWindow::OnSelect(int) { return 0; }
int CWindow::OnChar(int) { return 0; }
