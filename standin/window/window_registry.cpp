// The host-side registry's readings of the window objects (host program and
// tests): the list, each window's description, finding, clicking and typing.
#include <string>
#include <vector>

#include "standin/window/window_state.h"

namespace qxhost {

namespace {

void Collect(CWindow* window, void* context) {
  static_cast<std::vector<CWindow*>*>(context)->push_back(window);
}

// `text` cut to the window's size limit, if it has one.
std::string LimitedText(const WindowState& state, const char* text) {
  std::string result = text ? text : "";
  if (state.sizeLimit > 0 && result.size() > static_cast<size_t>(state.sizeLimit))
    result.resize(static_cast<size_t>(state.sizeLimit));
  return result;
}

}  // namespace

std::vector<CWindow*> AllWindows() {
  std::vector<CWindow*> windows;
  VisitWindows(Collect, &windows);
  return windows;
}

WindowInfo Describe(CWindow* window) {
  WindowInfo info;
  const WindowState& s = StateOf(window);
  info.kind = s.kind;
  info.parent = window->Parent();
  info.created = s.created;
  info.text = TextOf(s);
  info.visible = s.visible;
  info.focused = FocusedWindow() == window;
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
