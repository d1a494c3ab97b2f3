// The panel peer on Win32: a COM port with short read time-outs, so the
// reader thread notices the end, and all flow control off.
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "standin/serial/comm_line_win32.h"
#include "standin/serial/port_error_win32.h"
#include "tools/panel/panel_peer.h"

namespace qxpanel {

namespace {

// Drives a COM port for the Win32 build with blocking calls that time-outs keep short. OpenDevice
// parses the mode, opens the port and lets Configure apply line settings and time-outs before the
// peer is constructed, since the constructor starts the reader thread. The reader loops over brief
// reads, checks stop_ between them and appends stamped bytes under mutex_, while Send writes under
// a separate mutex. The pty and link functions only report that they are unavailable or do
// nothing.
constexpr DWORD kReadSliceMs = 10;  // an empty read returns after this
constexpr DWORD kWriteTimeoutMs = 5000;

// The class keeps the port as an intptr_t so that one header serves both platforms; this turns it
// back.
HANDLE Handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The simulator's line mode as the stand-in's ports take it.
qxhost::CommMode LineSettings(const LineMode& mode) {
  qxhost::Parity parity = qxhost::Parity::None;
  switch (mode.parity) {
    case 'E':
      parity = qxhost::Parity::Even;
      break;
    case 'O':
      parity = qxhost::Parity::Odd;
      break;
    case 'M':
      parity = qxhost::Parity::Mark;
      break;
    case 'S':
      parity = qxhost::Parity::Space;
      break;
    default:
      break;
  }
  // A parity letter outside E, O, M and S gives no parity, and a stop bit count other than 2 gives
  // one.
  return qxhost::CommMode{mode.baud, parity, mode.dataBits,
                          mode.stopBits == 2 ? qxhost::StopBits::Two : qxhost::StopBits::One};
}

bool Configure(HANDLE h, const LineMode& mode, std::string* error) {
  DCB dcb{};
  // The length must be filled in before the structure is passed to the system.
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    if (error) *error = "not a serial port (" + qxhost::PortErrorText(GetLastError()) + ")";
    return false;
  }
  qxhost::SetLineSettings(&dcb, LineSettings(mode));
  if (!SetCommState(h, &dcb)) {
    if (error)
      *error = "the line settings are refused (" + qxhost::PortErrorText(GetLastError()) + ")";
    return false;
  }
  COMMTIMEOUTS t{};
  // The other read time-outs stay zero, so a read ends when its buffer is full or the slice is
  // over. A byte that arrives early in a slice is thus stamped up to about 10 ms later.
  t.ReadTotalTimeoutConstant = kReadSliceMs;
  t.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  if (!SetCommTimeouts(h, &t)) {
    if (error) *error = "the time-outs are refused (" + qxhost::PortErrorText(GetLastError()) + ")";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<PanelPeer> PanelPeer::OpenPty(std::string* error) {
  if (error) *error = "Windows has no ptys: give the COM port with --device COMn";
  return nullptr;
}

std::unique_ptr<PanelPeer> PanelPeer::OpenDevice(const std::string& path, const std::string& mode,
                                                 std::string* error) {
  std::optional<LineMode> line = ParseMode(mode);
  if (!line) {
    if (error) *error = "not a line mode: \"" + mode + "\" (e.g. 96,N,8,1)";
    return nullptr;
  }
  // The device prefix is needed for port numbers above 9: COM12 becomes \\.\COM12. A path that
  // already starts with two backslashes is kept as it is.
  std::string device = path.compare(0, 2, "\\\\") == 0 ? path : "\\\\.\\" + path;
  // Exclusive access, and no overlapped flag: reads and writes block, bounded by the time-outs set
  // in Configure.
  HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = "cannot open " + path + ": " + qxhost::PortErrorText(GetLastError());
    return nullptr;
  }
  std::string why;
  if (!Configure(h, *line, &why)) {
    // The reason is already stored in why, so closing the handle cannot change the error that is
    // reported.
    CloseHandle(h);
    if (error) *error = path + ": " + why;
    return nullptr;
  }
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return std::unique_ptr<PanelPeer>(new PanelPeer(reinterpret_cast<intptr_t>(h), -1, path, false));
}

PanelPeer::PanelPeer(intptr_t fd, intptr_t heldSlave, std::string path, bool isPty)
    : fd_(fd), heldSlave_(heldSlave), path_(std::move(path)), isPty_(isPty) {
  reader_ = std::thread([this] { ReadLoop(); });
}

PanelPeer::~PanelPeer() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  // The reader notices stop_ when its current slice ends. Only then may the handle be closed, as
  // ReadFile still uses it before that.
  reader_.join();
  CloseHandle(Handle(fd_));
}

void PanelPeer::ReleaseSlave() {}

void PanelPeer::ReadLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stop_) return;
    }
    uint8_t buffer[512];
    DWORD got = 0;
    if (!ReadFile(Handle(fd_), buffer, sizeof buffer, &got, nullptr)) {
      Sleep(kReadSliceMs);  // a port that went away fails at once: do not spin
      continue;
    }
    if (got == 0) continue;  // the time-out slice ended
    Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(mutex_);
    for (DWORD i = 0; i < got; ++i) record_.push_back({now, buffer[i]});
    changed_.notify_all();
  }
}

bool PanelPeer::Send(const Bytes& bytes) {
  std::lock_guard<std::mutex> guard(writeMutex_);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD sent = 0;
    // A write that times out can succeed with fewer bytes. Partial progress continues from done;
    // no progress within the time-out counts as failure, which keeps a blocked line from looping
    // forever.
    if (!WriteFile(Handle(fd_), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &sent,
                   nullptr) ||
        sent == 0)
      return false;
    done += sent;
  }
  return true;
}

bool MakeDeviceLink(const std::string&, const std::string& link, std::string* error) {
  if (error) *error = "cannot make the link " + link + ": Windows has no ptys to link";
  return false;
}

void RemoveDeviceLink(const std::string&) {}

}  // namespace qxpanel
