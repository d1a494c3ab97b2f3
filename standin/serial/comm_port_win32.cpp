// CCommPort's device on Win32: a COM port through the OS, with COMMTIMEOUTS
// bounding each read. Under Wine a
// hung-up port keeps answering ReadFile with 0 bytes; only ClearCommError and
// WriteFile fail then, so while reads come back empty the line's state is
// asked with ClearCommError, at most every kLineCheckInterval: an idle
// receiver reads some hundred times a second, and a lost device is still
// noticed within a read time-out and that interval.
#include <windows.h>

#include <chrono>
#include <string>

#include "standin/serial/comm_mode.h"
#include "standin/serial/comm_port.h"
#include "standin/serial/comm_port_device.h"

namespace qxhost {

std::string DefaultPortDevice(const std::string& name) { return name; }

}  // namespace qxhost

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kWriteTimeoutMs = 1000;
constexpr auto kLineCheckInterval = std::chrono::milliseconds(100);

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

}  // namespace

namespace qxhost {

struct PortDevice {
  HANDLE handle;
  Clock::time_point lastLineCheck;  // the reading thread's last ClearCommError
};

std::string PortDeviceFile(const std::string& device) {
  if (device.empty() || device.compare(0, 2, "\\\\") == 0) return device;
  return "\\\\.\\" + device;
}

// The port's name is the device's.
std::string ReportedDevice(const std::string&) { return ""; }

PortDevice* OpenPortDevice(const std::string& file, const CommMode& mode, int timeoutMs,
                           std::string* why) {
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (why) *why = SystemMessage(GetLastError());
    return nullptr;
  }
  if (!Configure(h, mode, timeoutMs)) {
    if (why) *why = SystemMessage(GetLastError());
    CloseHandle(h);
    return nullptr;
  }
  return new PortDevice{h, Clock::time_point{}};
}

void ClosePortDevice(PortDevice* device) {
  CloseHandle(device->handle);
  delete device;
}

void SetPortDeviceTimeout(PortDevice* device, int timeoutMs) {
  ApplyTimeouts(device->handle, timeoutMs);
}

PortRead ReadPortDevice(PortDevice* device, char* buffer, int count, int, int* got) {
  DWORD n = 0;
  if (ReadFile(device->handle, buffer, static_cast<DWORD>(count), &n, nullptr)) {
    if (n > 0) {
      *got = static_cast<int>(n);
      return PortRead::Data;
    }
    const Clock::time_point now = Clock::now();
    if (now - device->lastLineCheck < kLineCheckInterval) return PortRead::Nothing;
    device->lastLineCheck = now;
    DWORD errors = 0;
    COMSTAT status;
    if (ClearCommError(device->handle, &errors, &status)) return PortRead::Nothing;
  }
  return PortRead::Lost;
}

int WritePortDevice(PortDevice* device, const char* buffer, int count, bool* lost) {
  DWORD sent = 0;
  if (!WriteFile(device->handle, buffer, static_cast<DWORD>(count), &sent, nullptr)) {
    *lost = true;
    return 0;
  }
  return static_cast<int>(sent);
}

}  // namespace qxhost
