// CCommPort's device on Win32: a COM port through the OS, with COMMTIMEOUTS
// bounding each read. Under Wine a
// hung-up port keeps answering ReadFile with 0 bytes; only ClearCommError and
// WriteFile fail then, so while reads come back empty the line's state is
// asked with ClearCommError, at most every kLineCheckInterval: an idle
// receiver reads some hundred times a second, and a lost device is still
// noticed within a read time-out and that interval. No C++ library: the
// Microsoft-ABI host opens its ports with this too (the unmapped names'
// default is comm_port_default_win32.cpp's).
#include <windows.h>

#include <cstdio>

#include "platform/clock.h"
#include "standin/pipe/overlapped_win32.h"
#include "standin/serial/comm_line_win32.h"
#include "standin/serial/comm_mode.h"
#include "standin/serial/comm_port_device.h"

namespace {

constexpr DWORD kWriteTimeoutMs = 1000;
constexpr uint32_t kLineCheckIntervalMs = 100;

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
  qxhost::SetLineSettings(&dcb, mode);
  return SetCommState(h, &dcb) && ApplyTimeouts(h, timeoutMs);
}

}  // namespace

namespace qxhost {

struct PortDevice {
  HANDLE handle;
  bool lineChecked;        // ClearCommError has been asked on this device
  uint32_t lastLineCheck;  // the reading thread's last ClearCommError
};

bool PortDeviceFile(const char* device, char* file) {
  int needed = !device[0] || (device[0] == '\\' && device[1] == '\\')
                   ? std::snprintf(file, kPortFileSize, "%s", device)
                   : std::snprintf(file, kPortFileSize, "\\\\.\\%s", device);
  return needed >= 0 && static_cast<size_t>(needed) < kPortFileSize;
}

// The port's name is the device's.
const char* ReportedDevice(const char*) { return ""; }

PortDevice* OpenPortDevice(const char* file, const CommMode& mode, int timeoutMs, char* why) {
  HANDLE h = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (why) FormatErrorText(GetLastError(), why, kPortWhySize);
    return nullptr;
  }
  if (!Configure(h, mode, timeoutMs)) {
    if (why) FormatErrorText(GetLastError(), why, kPortWhySize);
    CloseHandle(h);
    return nullptr;
  }
  return new PortDevice{h, false, 0};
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
    const uint32_t now = qx::MonotonicMs();
    if (device->lineChecked && now - device->lastLineCheck < kLineCheckIntervalMs)
      return PortRead::Nothing;
    device->lineChecked = true;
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
