// The stand-in's per-window state behind CWindow::impl_, shared by the
// portable registry and the platform's window backend. No C++ library: the
// Microsoft-ABI host has the window classes too (window_common.cpp,
// window_list.cpp, window_win32.cpp).
#pragma once

#include "host/CWindow.h"
#include "standin/window/window_registry.h"

namespace qxhost {

struct WindowState {
  WindowKind kind = WindowKind::Window;
  bool created = false;
  char* text = nullptr;  // owned; nullptr: ""
  bool visible = false;
  int x = 0, y = 0, width = 0, height = 0;
  int sizeLimit = 0;
  int commandId = 0;
  CWindow* previous = nullptr;  // in the list of every window object alive
  CWindow* next = nullptr;
};

// The window's text ("" when it has none) and its replacement by a copy of `text`.
inline const char* TextOf(const WindowState& state) { return state.text ? state.text : ""; }
void SetStateText(WindowState& state, const char* text);

// The state and screen handle of any window object.
WindowState& StateOf(CWindow* window);
void*& HandleOf(CWindow* window);

// Registry upkeep, called by the constructors and the destructor
// (window_list.cpp).
void RegisterWindow(CWindow* window);
void UnregisterWindow(CWindow* window);
// Focus kept by the registry (POSIX); nullptr clears it.
void SetFocusedWindow(CWindow* window);
// Calls `visit` for every window object alive, in the order of construction,
// with the registry held.
void VisitWindows(void (*visit)(CWindow* window, void* context), void* context);

// --- The platform's screen windows (window_<platform>.cpp) -----------------
// POSIX has no screen: a window is its state alone, and these do nothing
// beyond saying so.

// The system's window class a Create makes.
enum class ScreenClass { Dialog, Static, Edit, Button };

// Makes the window's screen window from its state (text, geometry, command
// id; `sizeLimit` > 0 limits what can be typed). True when there is one now,
// also when it was made before; false when the system refused.
bool CreateScreenWindow(CWindow* window, ScreenClass cls, int sizeLimit);
void DestroyScreenWindow(CWindow* window);
void ShowScreenText(CWindow* window);  // after the state's text changed
// The screen window's text into `buffer`, cut to `size`; false without one.
bool ReadScreenText(CWindow* window, char* buffer, unsigned size, int* length);
void ShowScreenWindow(CWindow* window, bool visible);
void FocusScreenWindow(CWindow* window);

// The platform's reading of a window (Win32: window_describe_win32.cpp).
void DescribePlatform(CWindow* window, WindowInfo* info);

}  // namespace qxhost
