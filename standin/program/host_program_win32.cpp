// The host program's Win32 parts: LoadLibrary, Ctrl+C, the main window with
// its "Settings..." button, the message loop, and the end by ExitProcess.
#include <windows.h>

#include <cstdio>

#include "host/CWindow.h"
#include "standin/pipe/overlapped_win32.h"
#include "standin/program/console.h"
#include "standin/program/host_program.h"
#include "standin/program/message_loop_win32.h"
#include "standin/program/status_output.h"

namespace qxhost {

const char* const kHostProgramName = "Viroror";
const char* const kDefaultPluginFile = "QXPANELLINK.DLL";
const char* const kConfigOptionHelp =
    "Open the settings dialog (DllConfig) at start, as the main window's \"Settings...\" "
    "button does; the host runs on as usual.";
const char* const kEndHelp = "Ctrl+C or the main window is closed";
const char* const kPortOptionHelp =
    "Open the port DEVICE when the plug-in opens the port NAME, e.g. COM2=COM5 (repeatable)";
const char* const kSystemDirOptionHelp = nullptr;  // Windows decides where profiles go

namespace {

// Shared by the console handler, the main window's close and the wait in RunMainWindowUntilEnd.
// PreparePlatform has to create it before any of them runs.
HANDLE g_endEvent = nullptr;

// Windows calls this on a thread of its own, so it only sets the event and leaves the ending to
// the main thread. TRUE keeps the default handler from ending the process at once on Ctrl+C.
BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(g_endEvent);
  return TRUE;
}

}  // namespace

void PreparePlatform(const HostOptions&) {
  // Lines end in LF exactly as the plug-in's texts do, as on POSIX.
  UseBinaryOutput();
  // Manual reset: once set it stays set, so a Ctrl+C that comes before the wait begins still ends
  // the host. It is created before the handler that uses it is registered.
  g_endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// A bare name goes through Windows' own library search. The module is never freed, because
// `entries` keeps pointers into it.
bool LoadPlugin(const std::string& file, PluginEntries* entries, std::string* error) {
  HMODULE module = LoadLibraryA(file.c_str());
  if (!module) {
    *error = ErrorText(GetLastError());
    return false;
  }
  entries->init =
      reinterpret_cast<DllInitFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllInit")));
  entries->loop =
      reinterpret_cast<DllLoopFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllLoop")));
  entries->config =
      reinterpret_cast<DllConfigFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllConfig")));
  if (!entries->init) {
    *error = "it exports no DllInit";
    return false;
  }
  // GetModuleFileNameA returns 0 on failure and the full buffer size when it had to cut the path;
  // in both cases the name as given is used.
  char loaded[1024];
  DWORD size = GetModuleFileNameA(module, loaded, sizeof loaded);
  entries->file = size > 0 && size < sizeof loaded ? loaded : file;
  return true;
}

// Returning false leaves `exitCode` untouched; here RunUntilEnd passes the option on, and the main
// window opens the dialog.
bool RunConfigFirst(const PluginEntries&, int*) { return false; }

void RunUntilEnd(const HostOptions& options, const PluginEntries& entries) {
  RunMainWindowUntilEnd({kHostProgramName, kHostProgramName, options.plugin.c_str(), entries.config,
                         options.config, g_endEvent, options.seconds});
}

// FlushOutputForEnd keeps the output lock, so nothing may call PrintStatusLine after it.
void EndProcess(int exitCode) {
  FlushOutputForEnd();
  ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace qxhost
