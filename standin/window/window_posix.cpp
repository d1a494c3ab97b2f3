// The window classes on POSIX: windows without a screen. They keep what a
// screen window would show, so dialog logic runs and can be driven.
#include <cstring>

#include "standin/window/window_state.h"

using qxhost::StateOf;
using qxhost::WindowState;

namespace {

// A dialog starts hidden; a control shows with its parent.
int CreateWindowState(CWindow* w, const char* text, int x, int y, int width, int height,
                      bool visible) {
  WindowState& s = StateOf(w);
  s.created = true;
  s.text = text ? text : "";
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  s.visible = visible;
  return 1;
}

}  // namespace

namespace qxhost {
void DescribePlatform(CWindow*, WindowInfo*) {}
}  // namespace qxhost

CWindow::~CWindow() {
  qxhost::UnregisterWindow(this);
  delete static_cast<WindowState*>(impl_);
}

int CWindow::SetText(const char* text) {
  WindowState& s = StateOf(this);
  s.text = text ? text : "";
  return 1;
}

int CWindow::GetText(char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  const std::string& text = StateOf(this).text;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int CWindow::SetVisible() {
  StateOf(this).visible = true;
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
  return 1;
}

int CWindow::SetFocus() {
  qxhost::SetFocusedWindow(this);
  return 1;
}

int CDialogWin::Create(const char* title, int x, int y, int width, int height) {
  return CreateWindowState(this, title, x, y, width, height, false);
}

int CText::Create(const char* text, int x, int y, int width, int height) {
  return CreateWindowState(this, text, x, y, width, height, true);
}

int CBlackText::Create(const char* text, int x, int y, int width, int height) {
  return CreateWindowState(this, text, x, y, width, height, true);
}

int CEntryField::Create(const char* text, int x, int y, int width, int height) {
  return CreateWindowState(this, text, x, y, width, height, true);
}

int CSizedEF::Create(const char* text, int x, int y, int width, int height, int size) {
  StateOf(this).sizeLimit = size > 0 ? size : 0;
  return CreateWindowState(this, text, x, y, width, height, true);
}

int CPushButton::Create(const char* text, int x, int y, int width, int height) {
  return CreateWindowState(this, text, x, y, width, height, true);
}
