// The window classes' portable part: constructors, the default virtual
// operations (all answer 0), and the host-side registry of window objects.
#include <algorithm>
#include <atomic>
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

using qxhost::StateOf;
using qxhost::WindowKind;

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
