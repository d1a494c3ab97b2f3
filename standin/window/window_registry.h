// Host-side view of the stand-in's window objects (host/CWindow.h): a
// registry of every window object alive, so the host program and tests can
// find the plug-in's windows, read them and press their buttons.
//
// POSIX: the windows have no screen; they keep text, visibility, focus,
// parent, geometry and their Create arguments. Win32: real windows; the
// registry reads them from the screen objects.
#pragma once

#include <string>
#include <vector>

class CWindow;

namespace qxhost {

enum class WindowKind { Window, Dialog, Text, BlackText, EntryField, SizedEF, PushButton };

// "CDialogWin", "CText", ... as the host classes are named.
const char* KindName(WindowKind kind);

struct WindowInfo {
  WindowKind kind = WindowKind::Window;  // the class whose Create made it; Window before
  CWindow* parent = nullptr;
  bool created = false;  // Create ran (Win32: and made the screen window)
  std::string text;
  bool visible = false;  // its own flag; see IsShown for the parents too
  bool focused = false;
  int x = 0, y = 0, width = 0, height = 0;  // as given to Create
  int sizeLimit = 0;                        // CSizedEF: the last Create argument
  int commandId = 0;                        // what a click hands to OnCommand
};

// Every window object alive, in the order of construction.
std::vector<CWindow*> AllWindows();
WindowInfo Describe(CWindow* window);
std::vector<CWindow*> ChildrenOf(CWindow* parent);
// The first created window of this kind whose text equals `text`.
CWindow* FindWindowByText(WindowKind kind, const std::string& text);
// Visible itself and through all its parents.
bool IsShown(CWindow* window);
CWindow* FocusedWindow();

// A click of a push button: calls its OnCommand with its command id.
int Click(CWindow* button);
// The user's typing: replaces an entry field's text, cut to its size limit.
void TypeText(CWindow* field, const std::string& text);

}  // namespace qxhost
