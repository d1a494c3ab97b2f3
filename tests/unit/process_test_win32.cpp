// The process launcher on Win32: batch files run by cmd as the commands,
// and process handles to watch them.
#include <windows.h>

#include <string>

#include "tests/unit/process_test.h"

namespace qxproctest {

// The batch file hands its first argument on as the exit code, so code 5 gives "leave.bat 5". The
// command names the file without a directory and so counts on dir being the current directory.
std::string ExitCommand(const qxtest::ScratchDir& dir, int code) {
  qxtest::WriteFile(dir.File("leave.bat"), "@echo off\r\nexit /b %1\r\n");
  return "leave.bat " + std::to_string(code);
}

// The child polls until stopName exists. Two pings are about a second apart, so it gives up by
// itself after 120 rounds, roughly two minutes, and a failed test leaves no endless process. Both
// ways out give exit code 7.
std::string WaitCommand(const qxtest::ScratchDir& dir, const std::string& stopName) {
  qxtest::WriteFile(dir.File("wait.bat"),
                    "@echo off\r\n"
                    "set /a n=0\r\n"
                    ":loop\r\n"
                    "if exist %1 exit /b 7\r\n"
                    "set /a n=n+1\r\n"
                    "if %n% gtr 120 exit /b 7\r\n"
                    "ping -n 2 127.0.0.1 >nul\r\n"
                    "goto loop\r\n");
  return "wait.bat " + stopName;
}

uint32_t ProcessIdOf(const qxtest::ScratchDir&, void* processHandle) {
  return processHandle ? GetProcessId(static_cast<HANDLE>(processHandle)) : 0;
}

bool IsAlive(uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // No handle means that the pid names no process that can be queried, which counts as not alive.
  if (!process) return false;
  DWORD code = 0;
  // A process that has ended can still be opened while another handle to it exists, so opening
  // alone proves nothing; the exit code decides.
  bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
}

bool WaitUntilGone(uint32_t pid, int timeoutMs) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;
  bool gone = WaitForSingleObject(process, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
  CloseHandle(process);
  return gone;
}

}  // namespace qxproctest
