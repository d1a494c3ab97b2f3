// The exported process launcher: starts a command line and optionally
// watches or ends the process.
#include "process/CProcess.h"

#include <cstring>
#include <new>

#include "platform/os_calls.h"

namespace {

char* CopyText(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

// Closes both handles of a process and forgets them; the process itself is
// left as it is.
// A free function, not a member: the class's exports stay as they are.
void ReleaseHandles(qx::ProcessInfo& info) {
  qx::CloseProcessHandle(info.threadHandle);
  qx::CloseProcessHandle(info.processHandle);
  info.threadHandle = nullptr;
  info.processHandle = nullptr;
}

}  // namespace

CProcess::CProcess(char* commandLine)
    : commandLine_(CopyText(commandLine)), exitCode_(0), processInfo_{} {}

CProcess::~CProcess() {
  if (commandLine_) {
    if (IsRunning()) Kill();
    delete[] commandLine_;
  }
  commandLine_ = nullptr;
  // A process is only ever held together with a text; close what remains.
  ReleaseHandles(processInfo_);
}

// The target lets its own process go as its destructor would (a running one
// is killed), then takes a copy of the other's text and no process: no two
// objects ever own the same text or handles.
CProcess& CProcess::operator=(const CProcess& other) {
  if (this == &other) return *this;
  char* copy = CopyText(other.commandLine_);
  if (IsRunning()) Kill();
  Detach();
  delete[] commandLine_;
  commandLine_ = copy;
  exitCode_ = 0;
  processInfo_ = qx::ProcessInfo{};
  return *this;
}

int CProcess::Run(int showMinimized, int newConsole) {
  if (!commandLine_) return 0;
  // A process still held from an earlier run is let go, not leaked.
  if (processInfo_.processHandle) Detach();
  return qx::g_osCalls.startProcess.load()(commandLine_, showMinimized, newConsole, &processInfo_);
}

void CProcess::Detach() {
  ReleaseHandles(processInfo_);
  exitCode_ = 0;
}

void CProcess::Kill() {
  if (!IsRunning()) return;
  qx::TerminateProcess(processInfo_.processHandle, 0);
  Detach();
}

int CProcess::IsRunning() {
  if (!commandLine_ || !processInfo_.processHandle) return 0;
  uint32_t code = 0;
  if (!qx::GetProcessExitCode(processInfo_.processHandle, &code)) {
    // The state cannot be learnt any more: treat the process as gone.
    ReleaseHandles(processInfo_);
    return 0;
  }
  exitCode_ = code;
  if (code == qx::kStillActive) return 1;
  ReleaseHandles(processInfo_);
  return 0;
}

void* CProcess::ProcessHandle() { return processInfo_.processHandle; }

int CProcess::ExitCode() { return static_cast<int>(exitCode_); }
