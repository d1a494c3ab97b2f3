// CCommPort on Win32: a COM port through the OS, with COMMTIMEOUTS bounding
// each Read, and a device that went away reopened by itself. Under Wine a
// hung-up port keeps answering ReadFile with 0 bytes; only ClearCommError and
// WriteFile fail then, so while reads come back empty the line's state is
// asked with ClearCommError, at most every kLineCheckInterval: an idle
// receiver reads some hundred times a second, and a lost device is still
// noticed within a read time-out and that interval.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "host/CCommPort.h"
#include "standin/serial/comm_mode.h"
#include "standin/serial/comm_port.h"

namespace qxhost {

std::string DefaultPortDevice(const std::string& name) { return name; }

}  // namespace qxhost

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultTimeoutMs = 100;
constexpr int kLostWaitMinMs = 10;
constexpr DWORD kWriteTimeoutMs = 1000;
constexpr auto kLineCheckInterval = std::chrono::milliseconds(100);

struct PortState {
  std::string name;
  std::string mode;
  std::string device;  // "\\.\COMn"
  qxhost::CommMode settings{};
  std::atomic<bool> opened{false};
  std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
  std::atomic<bool> broken{false};
  std::atomic<int> timeoutMs{kDefaultTimeoutMs};
  std::mutex lock;  // held while the handle is written to, replaced or closed
  Clock::time_point lastAttempt{};
  Clock::time_point lastLineCheck{};  // the reading thread's last ClearCommError
};

PortState* State(void* impl) { return static_cast<PortState*>(impl); }

std::string DevicePath(const std::string& device) {
  if (device.empty() || device.compare(0, 2, "\\\\") == 0) return device;
  return "\\\\.\\" + device;
}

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

// The system's text for an error code, without its line end.
std::string SystemMessage(DWORD code) {
  char text[512] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
    --length;
  if (length == 0) return "error " + std::to_string(code);
  return std::string(text, length);
}

// The device opened and set up, or INVALID_HANDLE_VALUE with the reason in
// `why` (when given).
HANDLE OpenDevice(const PortState& s, std::string* why = nullptr) {
  if (s.device.empty()) {
    if (why) *why = "no device for this port name";
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateFileA(s.device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (why) *why = SystemMessage(GetLastError());
    return h;
  }
  if (!Configure(h, s.settings, s.timeoutMs)) {
    if (why) *why = SystemMessage(GetLastError());
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

void TryReopenLocked(PortState& s) {
  Clock::time_point now = Clock::now();
  if (now - s.lastAttempt < std::chrono::milliseconds(qxhost::kReopenIntervalMs)) return;
  s.lastAttempt = now;
  HANDLE h = OpenDevice(s);
  if (h == INVALID_HANDLE_VALUE) return;
  s.handle = h;
  std::fprintf(stderr, "%s: reopened\n", s.name.c_str());
}

// Called by the reading thread only: releases a device that went away.
void ReleaseLostDevice(PortState& s) {
  std::lock_guard<std::mutex> guard(s.lock);
  HANDLE h = s.handle.exchange(INVALID_HANDLE_VALUE);
  s.broken = false;
  if (h == INVALID_HANDLE_VALUE) return;
  CloseHandle(h);
  s.lastAttempt = Clock::now();
  std::fprintf(stderr, "%s: the device went away; reopening it\n", s.name.c_str());
}

// A Read without a device still takes its time, so a reader never spins.
void WaitWhileLost(int timeoutMs) {
  Sleep(static_cast<DWORD>(timeoutMs > kLostWaitMinMs ? timeoutMs : kLostWaitMinMs));
}

}  // namespace

CCommPort::CCommPort(const char* port, char* mode) : impl_(new PortState) {
  State(impl_)->name = port ? port : "";
  State(impl_)->mode = mode ? mode : "";
}

CCommPort::~CCommPort() {
  PortState* s = State(impl_);
  if (s->handle != INVALID_HANDLE_VALUE) CloseHandle(s->handle);
  delete s;
}

int CCommPort::Open(int) {
  PortState& s = *State(impl_);
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.opened) return 1;
  if (!qxhost::ParseCommMode(s.mode.c_str(), &s.settings)) {
    std::fprintf(stderr, "%s: cannot open: the mode \"%s\" cannot be read\n", s.name.c_str(),
                 s.mode.c_str());
    return 0;
  }
  s.device = DevicePath(qxhost::PortDevicePath(s.name.c_str()));
  std::string why;
  HANDLE h = OpenDevice(s, &why);
  if (h == INVALID_HANDLE_VALUE) {
    // The plug-in's own line says only that it failed; the reason goes here.
    const std::string device = s.device.empty() ? "" : " " + s.device;
    std::fprintf(stderr, "%s: cannot open%s: %s\n", s.name.c_str(), device.c_str(), why.c_str());
    return 0;
  }
  s.handle = h;
  s.opened = true;
  return 1;
}

int CCommPort::SetTimeOut(int milliseconds) {
  PortState& s = *State(impl_);
  s.timeoutMs = milliseconds < 0 ? 0 : milliseconds;
  std::lock_guard<std::mutex> guard(s.lock);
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
      std::lock_guard<std::mutex> guard(s.lock);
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
    const Clock::time_point now = Clock::now();
    if (now - s.lastLineCheck < kLineCheckInterval) return 0;
    s.lastLineCheck = now;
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
  std::lock_guard<std::mutex> guard(s.lock);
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
