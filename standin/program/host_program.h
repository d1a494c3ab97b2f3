// The stand-in host program: loads a plug-in module and drives it as the
// host does (DllInit once, DllLoop on a host thread whenever the pipe has a
// client, DllConfig on request), until it is asked to end.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CPipeService;
class CWindow;
class StatusSink;

namespace qxhost {

struct HostOptions {
  std::string plugin;                                      // the module file
  std::string pipe = "QXPANELLINK";                        // --pipe
  double seconds = 0;                                      // --seconds; 0: no limit
  std::vector<std::pair<std::string, std::string>> ports;  // --port NAME=DEVICE
  std::string systemDir;                                   // --system-dir; "": current dir
  bool timestamps = false;                                 // --timestamps
  bool config = false;                                     // --config
};

// The program's name in this flavour ("qxhost" / "Viroror").
extern const char* const kHostProgramName;
// The plug-in's file in this flavour ("QXPANELLINK.so" / "QXPANELLINK.DLL"),
// which --version looks at when no PLUGIN is given.
extern const char* const kDefaultPluginFile;
// What --config does in this flavour, for --help.
extern const char* const kConfigOptionHelp;
// For --help in this flavour: what ends the host; what --port maps; what
// --system-dir does (nullptr where the system decides and the option is not
// offered).
extern const char* const kEndHelp;
extern const char* const kPortOptionHelp;
extern const char* const kSystemDirOptionHelp;

// Runs the host. Never returns: the process ends with the exit code (0 at a
// requested end, 1 when the plug-in or the pipe cannot be used).
[[noreturn]] void RunHost(const HostOptions& options);

// --- Platform parts (host_program_<platform>.cpp) ---------------------------

using DllInitFn = void (*)(StatusSink*, const void*, const void*);
using DllLoopFn = int (*)(CPipeService*);
using DllConfigFn = void (*)(CWindow*);

struct PluginEntries {
  std::string file;  // the module's full path, as the system loaded it
  DllInitFn init = nullptr;
  DllLoopFn loop = nullptr;
  DllConfigFn config = nullptr;
};

// Loads the module, finds its entry points and its file; false with the
// reason when it cannot be loaded or has no DllInit.
bool LoadPlugin(const std::string& file, PluginEntries* entries, std::string* error);

// Profile system directory, output modes, and the handlers of SIGINT/SIGTERM
// (POSIX) or Ctrl+C (Win32) that ask for the end.
void PreparePlatform(const HostOptions& options);

// With --config, before DllInit: true (and the exit code) when this flavour
// runs the settings dialog on its own and then ends; false when the dialog
// comes up inside the running host (Win32).
bool RunConfigFirst(const PluginEntries& entries, int* exitCode);

// Waits until the end is asked for or the time is up; Win32: meanwhile runs
// the main window and its message loop.
void RunUntilEnd(const HostOptions& options, const PluginEntries& entries);

// Flushes the output and ends the process at once, without running the
// plug-in's static destructors under its running threads.
[[noreturn]] void EndProcess(int exitCode);

}  // namespace qxhost
