// Starting and watching processes, as the process launcher needs it.
// Backends: process_win32.cpp (CreateProcess) and process_posix.cpp (fork/exec
// with the command line split as Windows splits it).
#pragma once

#include <cstdint>

namespace qx {

// The platform's process-information record: filled by StartProcess.
struct ProcessInfo {
  void* processHandle;
  void* threadHandle;
  uint32_t processId;
  uint32_t threadId;
};

// The exit code a process reports while it is still running (STILL_ACTIVE).
constexpr uint32_t kStillActive = 259;

// Starts `commandLine` (no separate application name, handles not inherited,
// default environment and directory, the command line as console title).
// showMinimized: minimised without activation. newConsole: own console.
// Always its own process group. Returns 1 and fills `info` on success;
// 0 with `info` zeroed on failure.
int StartProcess(const char* commandLine, int showMinimized, int newConsole, ProcessInfo* info);

// Fetches the exit code (kStillActive while running). Returns 0 on failure.
int GetProcessExitCode(void* processHandle, uint32_t* exitCode);

// Terminates the process with the given exit code. Returns 0 on failure.
int TerminateProcess(void* processHandle, uint32_t exitCode);

// Releases a process or thread handle. POSIX: closing the last handle of a
// child that has not been waited for hands it to a reaper, so no zombie stays.
void CloseProcessHandle(void* handle);

}  // namespace qx
