// Processes on Win32: CreateProcessA and the process handle functions.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace qx {

// Starts a child through CreateProcessA and hands its raw Win32 handles to the caller, who passes
// them back in to query the exit code, terminate the process or release a handle. No state is kept
// here between calls, so the handles in ProcessInfo are the link to the child. Both belong to the
// caller, and each needs its own CloseProcessHandle.
int StartProcess(const char* commandLine, int showMinimized, int newConsole, ProcessInfo* info) {
  if (!info) return 0;
  *info = ProcessInfo{};
  if (!commandLine) return 0;
  size_t length = std::strlen(commandLine);
  if (length > 32767) return 0;
  // CreateProcessA may write into its command line, so it gets a copy; the
  // console title another.
  char* line = static_cast<char*>(std::malloc(2 * (length + 1)));
  if (!line) return 0;
  std::memcpy(line, commandLine, length + 1);
  // Both copies share one block, so one free releases them: for a 5-character command line, bytes
  // 0 to 5 hold line and title starts at byte 6.
  char* title = line + length + 1;
  std::memcpy(title, commandLine, length + 1);

  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.lpTitle = title;
  if (showMinimized) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
  }
  DWORD flags = CREATE_NEW_PROCESS_GROUP | (newConsole ? CREATE_NEW_CONSOLE : 0);
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  BOOL created = CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                                &startup, &process);
  std::free(line);
  if (!created) return 0;
  info->processHandle = process.hProcess;
  info->threadHandle = process.hThread;
  info->processId = process.dwProcessId;
  info->threadId = process.dwThreadId;
  return 1;
}

int GetProcessExitCode(void* processHandle, uint32_t* exitCode) {
  if (!processHandle || !exitCode) return 0;
  DWORD code = 0;
  if (!GetExitCodeProcess(static_cast<HANDLE>(processHandle), &code)) return 0;
  *exitCode = code;
  return 1;
}

int TerminateProcess(void* processHandle, uint32_t exitCode) {
  if (!processHandle) return 0;
  // The leading :: selects the Win32 function; an unqualified call would find this one and
  // recurse.
  return ::TerminateProcess(static_cast<HANDLE>(processHandle), exitCode) ? 1 : 0;
}

void CloseProcessHandle(void* handle) {
  if (handle) CloseHandle(static_cast<HANDLE>(handle));
}

}  // namespace qx
