// CCommPort of the Microsoft-ABI host: the stand-in's Win32 port without the
// C++ library. A COM port through the OS, COMMTIMEOUTS bounding each Read,
// and a device that went away reopened by itself at most once a second.
// Under Wine a hung-up port keeps answering ReadFile with 0 bytes; only
// ClearCommError and WriteFile fail then, so an empty read asks ClearCommError.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "host/CCommPort.h"
#include "platform/platform.h"
#include "standin/serial/comm_mode.h"

namespace {

constexpr int kDefaultTimeoutMs = 100;
constexpr int kLostWaitMinMs = 10;
constexpr DWORD kWriteTimeoutMs = 1000;
constexpr DWORD kReopenIntervalMs = 1000;

struct PortState {
  char name[64] = "";
  char mode[64] = "";
  char device[80] = "";  // "\\.\COMn"
  qxhost::CommMode settings{};
  std::atomic<bool> opened{false};
  std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
  std::atomic<bool> broken{false};
  std::atomic<int> timeoutMs{kDefaultTimeoutMs};
  qx::Lock lock;  // held while the handle is written to, replaced or closed
  DWORD lastAttempt = 0;
};

PortState* State(void* impl) { return static_cast<PortState*>(impl); }

bool ApplyTimeouts(HANDLE h, int timeoutMs) {
  COMMTIMEOUTS t{};
  if (timeoutMs <= 0) {
    t.ReadIntervalTimeout = MAXDWORD;  // return at once with what is there
  } else {
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(timeoutMs);
  }
  t.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  return SetCommTimeouts(h, &t) != 0;
}

bool Configure(HANDLE h, const qxhost::CommMode& mode, int timeoutMs) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return false;
  dcb.BaudRate = static_cast<DWORD>(mode.baud);
  dcb.ByteSize = static_cast<BYTE>(mode.dataBits);
  static const BYTE kParity[] = {NOPARITY, EVENPARITY, ODDPARITY, MARKPARITY, SPACEPARITY};
  dcb.Parity = kParity[static_cast<int>(mode.parity)];
  static const BYTE kStop[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
  dcb.StopBits = kStop[static_cast<int>(mode.stopBits)];
  dcb.fBinary = TRUE;
  dcb.fParity = mode.parity != qxhost::Parity::None;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  return SetCommState(h, &dcb) && ApplyTimeouts(h, timeoutMs);
}

HANDLE OpenDevice(const PortState& s) {
  if (!s.device[0]) return INVALID_HANDLE_VALUE;
  HANDLE h =
      CreateFileA(s.device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (!Configure(h, s.settings, s.timeoutMs)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// "<port>: cannot open <device>: <the system's reason>" on standard error.
void PrintOpenFailure(const char* name, const char* device, DWORD error) {
  char text[512] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' '))
    text[--n] = '\0';
  if (n == 0) std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
  std::fprintf(stderr, "%s: cannot open %s: %s\n", name, device, text);
}

void TryReopenLocked(PortState& s) {
  DWORD now = GetTickCount();
  if (now - s.lastAttempt < kReopenIntervalMs) return;
  s.lastAttempt = now;
  HANDLE h = OpenDevice(s);
  if (h == INVALID_HANDLE_VALUE) return;
  s.handle = h;
  std::fprintf(stderr, "%s: reopened\n", s.name);
}

// Called by the reading thread only: releases a device that went away.
void ReleaseLostDevice(PortState& s) {
  qx::LockGuard guard(s.lock);
  HANDLE h = s.handle.exchange(INVALID_HANDLE_VALUE);
  s.broken = false;
  if (h == INVALID_HANDLE_VALUE) return;
  CloseHandle(h);
  s.lastAttempt = GetTickCount();
  std::fprintf(stderr, "%s: the device went away; reopening it\n", s.name);
}

// A Read without a device still takes its time, so a reader never spins.
void WaitWhileLost(int timeoutMs) {
  Sleep(static_cast<DWORD>(timeoutMs > kLostWaitMinMs ? timeoutMs : kLostWaitMinMs));
}

}  // namespace

CCommPort::CCommPort(const char* port, char* mode) : impl_(new PortState) {
  PortState& s = *State(impl_);
  std::snprintf(s.name, sizeof s.name, "%s", port ? port : "");
  std::snprintf(s.mode, sizeof s.mode, "%s", mode ? mode : "");
}

CCommPort::~CCommPort() {
  PortState* s = State(impl_);
  if (s->handle != INVALID_HANDLE_VALUE) CloseHandle(s->handle);
  delete s;
}

int CCommPort::Open(int) {
  PortState& s = *State(impl_);
  qx::LockGuard guard(s.lock);
  if (s.opened) return 1;
  if (!s.name[0]) return 0;
  if (!qxhost::ParseCommMode(s.mode, &s.settings)) {
    std::fprintf(stderr, "%s: cannot open: the mode \"%s\" cannot be read\n", s.name, s.mode);
    return 0;
  }
  int needed = s.name[0] == '\\' && s.name[1] == '\\'
                   ? std::snprintf(s.device, sizeof s.device, "%s", s.name)
                   : std::snprintf(s.device, sizeof s.device, "\\\\.\\%s", s.name);
  if (needed < 0 || static_cast<size_t>(needed) >= sizeof s.device) return 0;
  HANDLE h = OpenDevice(s);
  if (h == INVALID_HANDLE_VALUE) {
    // The plug-in's own line says only that it failed; the reason goes here.
    PrintOpenFailure(s.name, s.device, GetLastError());
    return 0;
  }
  s.handle = h;
  s.opened = true;
  return 1;
}

int CCommPort::SetTimeOut(int milliseconds) {
  PortState& s = *State(impl_);
  s.timeoutMs = milliseconds < 0 ? 0 : milliseconds;
  qx::LockGuard guard(s.lock);
  if (s.handle != INVALID_HANDLE_VALUE) ApplyTimeouts(s.handle, s.timeoutMs);
  return 1;
}

int CCommPort::Read(char* buffer, int count, int) {
  PortState& s = *State(impl_);
  if (!s.opened || !buffer || count <= 0) return 0;
  int timeoutMs = s.timeoutMs;
  if (s.broken) ReleaseLostDevice(s);
  if (s.handle == INVALID_HANDLE_VALUE) {
    {
      qx::LockGuard guard(s.lock);
      TryReopenLocked(s);
    }
    if (s.handle == INVALID_HANDLE_VALUE) {
      WaitWhileLost(timeoutMs);
      return 0;
    }
  }
  HANDLE h = s.handle;  // only this thread closes it
  DWORD got = 0;
  if (ReadFile(h, buffer, static_cast<DWORD>(count), &got, nullptr)) {
    if (got > 0) return static_cast<int>(got);
    DWORD errors = 0;
    COMSTAT status;
    if (ClearCommError(h, &errors, &status)) return 0;
  }
  ReleaseLostDevice(s);
  WaitWhileLost(timeoutMs);
  return 0;
}

int CCommPort::Write(char* buffer, int count, int) {
  PortState& s = *State(impl_);
  if (!s.opened || !buffer || count <= 0) return 0;
  qx::LockGuard guard(s.lock);
  if (s.broken) return 0;
  if (s.handle == INVALID_HANDLE_VALUE) TryReopenLocked(s);
  HANDLE h = s.handle;
  if (h == INVALID_HANDLE_VALUE) return 0;
  DWORD sent = 0;
  if (!WriteFile(h, buffer, static_cast<DWORD>(count), &sent, nullptr)) {
    s.broken = true;
    return 0;
  }
  return static_cast<int>(sent);
}
