// Every window object alive, in the order of construction, and the focus
// the registry keeps: a list through the windows' states under one lock (no
// C++ library: the Microsoft-ABI host keeps it too).
#include "platform/lock.h"
#include "standin/window/window_state.h"

namespace qxhost {

namespace {

struct WindowList {
  qx::Lock lock;
  CWindow* first = nullptr;
  CWindow* last = nullptr;
  CWindow* focused = nullptr;
};

WindowList& TheList() {
  static WindowList list;
  return list;
}

}  // namespace

void RegisterWindow(CWindow* window) {
  WindowList& l = TheList();
  qx::LockGuard guard(l.lock);
  StateOf(window).previous = l.last;
  StateOf(window).next = nullptr;
  if (l.last)
    StateOf(l.last).next = window;
  else
    l.first = window;
  l.last = window;
}

void UnregisterWindow(CWindow* window) {
  WindowList& l = TheList();
  qx::LockGuard guard(l.lock);
  WindowState& s = StateOf(window);
  if (s.previous)
    StateOf(s.previous).next = s.next;
  else if (l.first == window)
    l.first = s.next;
  if (s.next)
    StateOf(s.next).previous = s.previous;
  else if (l.last == window)
    l.last = s.previous;
  s.previous = s.next = nullptr;
  if (l.focused == window) l.focused = nullptr;
}

void SetFocusedWindow(CWindow* window) {
  WindowList& l = TheList();
  qx::LockGuard guard(l.lock);
  l.focused = window;
}

CWindow* FocusedWindow() {
  WindowList& l = TheList();
  qx::LockGuard guard(l.lock);
  return l.focused;
}

void VisitWindows(void (*visit)(CWindow* window, void* context), void* context) {
  WindowList& l = TheList();
  qx::LockGuard guard(l.lock);
  for (CWindow* w = l.first; w; w = StateOf(w).next) visit(w, context);
}

}  // namespace qxhost
