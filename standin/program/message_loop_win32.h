// The Win32 hosts' main thread between start and end: whether windows can
// come up at all, the main window with its "Settings..." button, and the wait
// for the end that keeps the windows answering. No C++ library: the
// Microsoft-ABI host runs it too.
#pragma once

#include <windows.h>

class CWindow;

namespace qxhost {

// Under Wine without an X display no window can come up, and trying starts
// Wine's desktop process, which lingers and keeps our output streams open:
// such a host runs without windows. (Windows itself always has a desktop.)
bool WindowsCanComeUp();

// What the main thread runs until the end.
struct MainWindowRun {
  const char* program;       // names the program in the lines on standard error
  const char* title;         // the main window's
  const char* plugin;        // shown as "Plug-in: <plugin>"
  void (*config)(CWindow*);  // the plug-in's DllConfig, or nullptr
  bool openConfig;           // press "Settings..." at once
  HANDLE endEvent;           // set by Ctrl+C; closing the main window sets it
  double seconds;            // > 0: the end after that long
};

// Shows the main window (when windows can come up), then waits until the end
// event is set or the time has passed, dispatching the windows' messages.
void RunMainWindowUntilEnd(const MainWindowRun& run);

}  // namespace qxhost
