// The exported process launcher: starts a command line and optionally
// watches or ends the process.
#include "process/CProcess.h"

#include <cstring>
#include <new>

namespace {

char* CopyText(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

ProcessStarter g_startProcess = qx::StartProcess;

CProcess::CProcess(char* commandLine)
    : m_commandLine(CopyText(commandLine)), m_exitCode(0), m_processInfo{} {}

CProcess::~CProcess() {
  if (m_commandLine) {
    if (IsRunning()) Kill();
    delete[] m_commandLine;
  }
  m_commandLine = nullptr;
  // A process is only ever held together with a text; close what remains.
  qx::CloseProcessHandle(m_processInfo.threadHandle);
  qx::CloseProcessHandle(m_processInfo.processHandle);
  m_processInfo.processHandle = nullptr;
  m_processInfo.threadHandle = nullptr;
}

// The target lets its own process go as its destructor would (a running one
// is killed), then takes a copy of the other's text and no process: no two
// objects ever own the same text or handles.
CProcess& CProcess::operator=(const CProcess& other) {
  if (this == &other) return *this;
  char* copy = CopyText(other.m_commandLine);
  if (IsRunning()) Kill();
  Detach();
  delete[] m_commandLine;
  m_commandLine = copy;
  m_exitCode = 0;
  m_processInfo = qx::ProcessInfo{};
  return *this;
}

int CProcess::Run(int showMinimized, int newConsole) {
  if (!m_commandLine) return 0;
  // A process still held from an earlier run is let go, not leaked.
  if (m_processInfo.processHandle) Detach();
  return g_startProcess(m_commandLine, showMinimized, newConsole, &m_processInfo);
}

void CProcess::Detach() {
  qx::CloseProcessHandle(m_processInfo.threadHandle);
  qx::CloseProcessHandle(m_processInfo.processHandle);
  m_processInfo.threadHandle = nullptr;
  m_processInfo.processHandle = nullptr;
  m_exitCode = 0;
}

void CProcess::Kill() {
  if (!IsRunning()) return;
  qx::TerminateProcess(m_processInfo.processHandle, 0);
  Detach();
}

int CProcess::IsRunning() {
  if (!m_commandLine || !m_processInfo.processHandle) return 0;
  uint32_t code = 0;
  if (!qx::GetProcessExitCode(m_processInfo.processHandle, &code)) {
    // The state cannot be learnt any more: treat the process as gone.
    qx::CloseProcessHandle(m_processInfo.threadHandle);
    qx::CloseProcessHandle(m_processInfo.processHandle);
    m_processInfo.threadHandle = nullptr;
    m_processInfo.processHandle = nullptr;
    return 0;
  }
  m_exitCode = code;
  if (code == qx::kStillActive) return 1;
  qx::CloseProcessHandle(m_processInfo.threadHandle);
  qx::CloseProcessHandle(m_processInfo.processHandle);
  m_processInfo.threadHandle = nullptr;
  m_processInfo.processHandle = nullptr;
  return 0;
}

void* CProcess::ProcessHandle() { return m_processInfo.processHandle; }

int CProcess::ExitCode() { return static_cast<int>(m_exitCode); }
