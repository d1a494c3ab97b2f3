// CCommPort's policy, the same on every platform: a port whose device goes
// away (read or write error, hang-up) releases it and reopens the same device
// by itself, at most once per kReopenIntervalMs, inside Read (and inside Write
// once the reading thread has released the dead device). A Read without a
// device still takes its time, so a reader never spins. The device itself is
// the platform's (comm_port_device.h). No C++ library: the Microsoft-ABI host
// has its ports from here too.
#include "standin/serial/comm_port.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "host/CCommPort.h"
#include "platform/platform.h"
#include "standin/serial/comm_mode.h"
#include "standin/serial/comm_port_device.h"

namespace {

using qxhost::PortDevice;
constexpr int kDefaultTimeoutMs = 100;
constexpr int kLostWaitMinMs = 10;  // a Read on a lost port waits at least this

struct PortState {
  char name[64] = "";
  char mode[64] = "";
  char file[qxhost::kPortFileSize] = "";  // the device, resolved by Open
  qxhost::CommMode settings{};
  std::atomic<bool> opened{false};           // Open succeeded
  std::atomic<PortDevice*> device{nullptr};  // nullptr while the device is closed
  std::atomic<bool> broken{false};           // Write saw an error; Read releases the device
  std::atomic<int> timeoutMs{kDefaultTimeoutMs};
  qx::Lock lock;           // held while the device is written to, replaced or closed
  bool attempted = false;  // a reopen was tried, at lastAttempt
  uint32_t lastAttempt = 0;
};

PortState* State(void* impl) { return static_cast<PortState*>(impl); }

// The device opened and set up, or nullptr with the reason in `why`
// (kPortWhySize bytes, when given).
PortDevice* OpenDevice(const PortState& s, char* why = nullptr) {
  if (!s.file[0]) {
    if (why) std::snprintf(why, qxhost::kPortWhySize, "no device for this port name");
    return nullptr;
  }
  return qxhost::OpenPortDevice(s.file, s.settings, s.timeoutMs, why);
}

// With s.lock held: one reopen attempt, unless the last was less than the
// reopen interval ago.
void TryReopenLocked(PortState& s) {
  uint32_t now = qx::MonotonicMs();
  if (s.attempted && now - s.lastAttempt < static_cast<uint32_t>(qxhost::kReopenIntervalMs)) return;
  s.attempted = true;
  s.lastAttempt = now;
  PortDevice* device = OpenDevice(s);
  if (!device) return;
  s.device = device;
  const char* shown = qxhost::ReportedDevice(s.file);
  if (!shown[0])
    std::fprintf(stderr, "%s: reopened\n", s.name);
  else
    std::fprintf(stderr, "%s: reopened %s\n", s.name, shown);
}

// Called by the reading thread only: releases a device that went away.
void ReleaseLostDevice(PortState& s) {
  qx::LockGuard guard(s.lock);
  PortDevice* device = s.device.exchange(nullptr);
  s.broken = false;
  if (!device) return;
  qxhost::ClosePortDevice(device);
  s.attempted = true;
  s.lastAttempt = qx::MonotonicMs();
  const char* shown = qxhost::ReportedDevice(s.file);
  std::fprintf(stderr, "%s: %s went away; reopening it\n", s.name, shown[0] ? shown : "the device");
}

void WaitWhileLost(int timeoutMs) {
  qx::SleepMs(timeoutMs > kLostWaitMinMs ? timeoutMs : kLostWaitMinMs);
}

}  // namespace

CCommPort::CCommPort(const char* port, char* mode) : impl_(new PortState) {
  PortState& s = *State(impl_);
  std::snprintf(s.name, sizeof s.name, "%s", port ? port : "");
  std::snprintf(s.mode, sizeof s.mode, "%s", mode ? mode : "");
}

CCommPort::~CCommPort() {
  PortState* s = State(impl_);
  if (PortDevice* device = s->device) qxhost::ClosePortDevice(device);
  delete s;
}

int CCommPort::Open(int) {
  PortState& s = *State(impl_);
  qx::LockGuard guard(s.lock);
  if (s.opened) return 1;
  if (!qxhost::ParseCommMode(s.mode, &s.settings)) {
    std::fprintf(stderr, "%s: cannot open: the mode \"%s\" cannot be read\n", s.name, s.mode);
    return 0;
  }
  qxhost::ResolvePortFile(s.name, s.file);
  char why[qxhost::kPortWhySize] = "";
  PortDevice* device = OpenDevice(s, why);
  if (!device) {
    // The plug-in's own line says only that it failed; the reason goes here.
    std::fprintf(stderr, "%s: cannot open%s%s: %s\n", s.name, s.file[0] ? " " : "", s.file, why);
    return 0;
  }
  s.device = device;
  s.opened = true;
  return 1;
}

int CCommPort::SetTimeOut(int milliseconds) {
  PortState& s = *State(impl_);
  s.timeoutMs = milliseconds < 0 ? 0 : milliseconds;
  qx::LockGuard guard(s.lock);
  if (PortDevice* device = s.device) qxhost::SetPortDeviceTimeout(device, s.timeoutMs);
  return 1;
}

int CCommPort::Read(char* buffer, int count, int) {
  PortState& s = *State(impl_);
  if (!s.opened || !buffer || count <= 0) return 0;
  int timeoutMs = s.timeoutMs;
  if (s.broken) ReleaseLostDevice(s);
  if (!s.device) {
    {
      qx::LockGuard guard(s.lock);
      TryReopenLocked(s);
    }
    if (!s.device) {
      WaitWhileLost(timeoutMs);
      return 0;
    }
  }
  PortDevice* device = s.device;  // only this thread closes it
  int got = 0;
  switch (qxhost::ReadPortDevice(device, buffer, count, timeoutMs, &got)) {
    case qxhost::PortRead::Data:
      return got;
    case qxhost::PortRead::Nothing:
      return 0;
    case qxhost::PortRead::Lost:
      break;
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
  if (!s.device) TryReopenLocked(s);
  PortDevice* device = s.device;
  if (!device) return 0;
  bool lost = false;
  int done = qxhost::WritePortDevice(device, buffer, count, &lost);
  if (lost) s.broken = true;
  return done;
}
