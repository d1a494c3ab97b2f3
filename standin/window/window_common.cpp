// The window classes' portable part: constructors, what each operation does
// to the window's state before the platform's screen window follows it
// (window_<platform>.cpp), the default virtual operations (all answer 0), and
// the host-side registry of window objects.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "standin/window/window_state.h"

namespace qxhost {

namespace {

struct Registry {
  std::mutex lock;
  std::vector<CWindow*> windows;
  CWindow* focused = nullptr;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Reaches the protected members of any window object.
struct WindowAccess : CWindow {
  static void*& Impl(CWindow* w) { return w->*(&WindowAccess::impl_); }
  static void*& Handle(CWindow* w) { return w->*(&WindowAccess::handle_); }
};

int NextCommandId() {
  static std::atomic<int> next{1000};
  return next++;
}

}  // namespace

WindowState& StateOf(CWindow* window) {
  return *static_cast<WindowState*>(WindowAccess::Impl(window));
}

void*& HandleOf(CWindow* window) { return WindowAccess::Handle(window); }

void RegisterWindow(CWindow* window) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.windows.push_back(window);
}

void UnregisterWindow(CWindow* window) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.windows.erase(std::remove(r.windows.begin(), r.windows.end(), window), r.windows.end());
  if (r.focused == window) r.focused = nullptr;
}

void SetFocusedWindow(CWindow* window) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.focused = window;
}

std::string LimitedText(const WindowState& state, const char* text) {
  std::string result = text ? text : "";
  if (state.sizeLimit > 0 && result.size() > static_cast<size_t>(state.sizeLimit))
    result.resize(static_cast<size_t>(state.sizeLimit));
  return result;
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

std::vector<CWindow*> AllWindows() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.windows;
}

CWindow* FocusedWindow() {
  for (CWindow* w : AllWindows())
    if (Describe(w).focused) return w;
  return nullptr;
}

WindowInfo Describe(CWindow* window) {
  WindowInfo info;
  const WindowState& s = StateOf(window);
  info.kind = s.kind;
  info.parent = window->Parent();
  info.created = s.created;
  info.text = s.text;
  info.visible = s.visible;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    info.focused = r.focused == window;
  }
  info.x = s.x;
  info.y = s.y;
  info.width = s.width;
  info.height = s.height;
  info.sizeLimit = s.sizeLimit;
  info.commandId = s.commandId;
  DescribePlatform(window, &info);
  return info;
}

std::vector<CWindow*> ChildrenOf(CWindow* parent) {
  std::vector<CWindow*> children;
  for (CWindow* w : AllWindows())
    if (w->Parent() == parent) children.push_back(w);
  return children;
}

CWindow* FindWindowByText(WindowKind kind, const std::string& text) {
  for (CWindow* w : AllWindows()) {
    WindowInfo info = Describe(w);
    if (info.created && info.kind == kind && info.text == text) return w;
  }
  return nullptr;
}

bool IsShown(CWindow* window) {
  for (CWindow* w = window; w; w = w->Parent())
    if (!Describe(w).visible) return false;
  return window != nullptr;
}

int Click(CWindow* button) {
  if (!button) return 0;
  return button->OnCommand(StateOf(button).commandId);
}

// As in an edit control, the size limit applies to what the user types; text
// set by the program (a stored value) is kept whole.
void TypeText(CWindow* field, const std::string& text) {
  if (field) field->SetText(LimitedText(StateOf(field), text.c_str()).c_str());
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
  qxhost::RegisterWindow(this);
}

CWindow* CWindow::Parent() { return parent_; }

CDialogWin::CDialogWin(CWindow* parent) : CWindow(parent) {
  StateOf(this).kind = WindowKind::Dialog;
}
CText::CText(CWindow* parent) : CWindow(parent) { StateOf(this).kind = WindowKind::Text; }
CBlackText::CBlackText(CWindow* parent) : CText(parent) {
  StateOf(this).kind = WindowKind::BlackText;
}
CEntryField::CEntryField(CWindow* parent) : CWindow(parent) {
  StateOf(this).kind = WindowKind::EntryField;
}
CSizedEF::CSizedEF(CWindow* parent) : CEntryField(parent) {
  StateOf(this).kind = WindowKind::SizedEF;
}
CPushButton::CPushButton(CWindow* parent) : CWindow(parent) {
  StateOf(this).kind = WindowKind::PushButton;
}

// --- Operations: the state, then the screen window ----------------------------

CWindow::~CWindow() {
  qxhost::DestroyScreenWindow(this);
  qxhost::UnregisterWindow(this);
  delete static_cast<WindowState*>(impl_);
}

int CWindow::SetText(const char* text) {
  StateOf(this).text = text ? text : "";
  qxhost::ShowScreenText(this);
  return 1;
}

int CWindow::GetText(char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  int length = 0;
  if (qxhost::ReadScreenText(this, buffer, size, &length)) return length;
  const std::string& text = StateOf(this).text;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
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
    if (w == this) {
      qxhost::SetFocusedWindow(nullptr);
      break;
    }
  }
  qxhost::ShowScreenWindow(this, false);
  return 1;
}

int CWindow::SetFocus() {
  qxhost::SetFocusedWindow(this);
  qxhost::FocusScreenWindow(this);
  return 1;
}

namespace {

// A dialog starts hidden; a control shows with its parent. The state keeps
// what Create was given also when the system makes no screen window.
int CreateWithState(CWindow* w, ScreenClass cls, const char* text, int x, int y, int width,
                    int height, int sizeLimit = 0) {
  WindowState& s = StateOf(w);
  s.text = text ? text : "";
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
  return CreateWithState(this, ScreenClass::Dialog, title, x, y, width, height);
}

int CText::Create(const char* text, int x, int y, int width, int height) {
  return CreateWithState(this, ScreenClass::Static, text, x, y, width, height);
}

int CBlackText::Create(const char* text, int x, int y, int width, int height) {
  return CreateWithState(this, ScreenClass::Static, text, x, y, width, height);
}

int CEntryField::Create(const char* text, int x, int y, int width, int height) {
  return CreateWithState(this, ScreenClass::Edit, text, x, y, width, height);
}

int CSizedEF::Create(const char* text, int x, int y, int width, int height, int size) {
  StateOf(this).sizeLimit = size > 0 ? size : 0;
  return CreateWithState(this, ScreenClass::Edit, text, x, y, width, height,
                         StateOf(this).sizeLimit);
}

int CPushButton::Create(const char* text, int x, int y, int width, int height) {
  return CreateWithState(this, ScreenClass::Button, text, x, y, width, height);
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
int CWindow::OnClose() { return 0; }
int CWindow::OnHelp() { return 0; }
int CWindow::OnContextMenu(int, int) { return 0; }
int CWindow::OnSelect(int) { return 0; }
int CWindow::OnChar(int) { return 0; }
