// CCommPort on POSIX: a tty device (serial port or pty slave) in raw mode,
// with a bounded wait per Read through poll(), and a device that went away
// reopened by itself.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "host/CCommPort.h"
#include "platform/platform.h"
#include "standin/serial/comm_mode.h"
#include "standin/serial/comm_port.h"

namespace qxhost {

std::string DefaultPortDevice(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  if (name.size() < 4 || std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M')
    return "";
  int number = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 9999) return "";
    number = number * 10 + (name[i] - '0');
  }
  if (number < 1) return "";
  return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace qxhost

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultTimeoutMs = 100;
constexpr int kLostWaitMinMs = 10;  // a Read on a lost port waits at least this
constexpr int kWriteWaitMs = 1000;  // bound for a full output buffer

struct PortState {
  std::string name;
  std::string mode;
  std::string device;  // resolved by Open
  qxhost::CommMode settings{};
  std::atomic<bool> opened{false};  // Open succeeded
  std::atomic<int> fd{-1};          // -1 while the device is closed
  std::atomic<bool> broken{false};  // Write saw an error; Read releases the device
  std::atomic<int> timeoutMs{kDefaultTimeoutMs};
  std::mutex lock;  // held while fd is written to, replaced or closed
  Clock::time_point lastAttempt{};
};

PortState* State(void* impl) { return static_cast<PortState*>(impl); }

bool SpeedOf(long baud, speed_t* speed) {
  static const struct {
    long baud;
    speed_t speed;
  } kSpeeds[] = {
      {50, B50},           {75, B75},           {150, B150},         {200, B200},
      {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
      {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},
      {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
      {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
      {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& entry : kSpeeds) {
    if (entry.baud == baud) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

// On failure `why` (when given) says what the system or the line refused.
bool Configure(int fd, const qxhost::CommMode& mode, std::string* why) {
  termios tio;
  speed_t speed;
  if (tcgetattr(fd, &tio) != 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  if (!SpeedOf(mode.baud, &speed)) {
    if (why) *why = "the line driver has no rate of " + std::to_string(mode.baud) + " baud";
    return false;
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[mode.dataBits - 5];
  switch (mode.parity) {
    case qxhost::Parity::None:
      break;
    case qxhost::Parity::Even:
      tio.c_cflag |= PARENB;
      break;
    case qxhost::Parity::Odd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case qxhost::Parity::Mark:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case qxhost::Parity::Space:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
  }
  // 1.5 stop bits exist only with 5 data bits, where the line driver gives
  // them for CSTOPB.
  if (mode.stopBits != qxhost::StopBits::One) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(fd, TCSANOW, &tio) == 0) return true;
  if (why) *why = std::strerror(errno);
  return false;
}

// The device opened and set up, or -1 with the reason in `why` (when given).
int OpenDevice(const PortState& s, std::string* why = nullptr) {
  if (s.device.empty()) {
    if (why) *why = "no device for this port name";
    return -1;
  }
  int fd = ::open(s.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = std::strerror(errno);
    return -1;
  }
  if (!Configure(fd, s.settings, why)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// With s.lock held: one reopen attempt, unless the last was less than the
// reopen interval ago.
void TryReopenLocked(PortState& s) {
  Clock::time_point now = Clock::now();
  if (now - s.lastAttempt < std::chrono::milliseconds(qxhost::kReopenIntervalMs)) return;
  s.lastAttempt = now;
  int fd = OpenDevice(s);
  if (fd < 0) return;
  s.fd = fd;
  std::fprintf(stderr, "%s: reopened %s\n", s.name.c_str(), s.device.c_str());
}

// Called by the reading thread only: releases a device that went away.
void ReleaseLostDevice(PortState& s) {
  std::lock_guard<std::mutex> guard(s.lock);
  int fd = s.fd.exchange(-1);
  s.broken = false;
  if (fd < 0) return;
  ::close(fd);
  s.lastAttempt = Clock::now();
  std::fprintf(stderr, "%s: %s went away; reopening it\n", s.name.c_str(), s.device.c_str());
}

// A Read without a device still takes its time, so a reader never spins.
void WaitWhileLost(int timeoutMs) {
  qx::SleepMs(timeoutMs > kLostWaitMinMs ? timeoutMs : kLostWaitMinMs);
}

bool WaitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, kWriteWaitMs) > 0 && (p.revents & POLLOUT);
}

}  // namespace

CCommPort::CCommPort(const char* port, char* mode) : impl_(new PortState) {
  State(impl_)->name = port ? port : "";
  State(impl_)->mode = mode ? mode : "";
}

CCommPort::~CCommPort() {
  PortState* s = State(impl_);
  if (s->fd >= 0) ::close(s->fd);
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
  s.device = qxhost::PortDevicePath(s.name.c_str());
  std::string why;
  int fd = OpenDevice(s, &why);
  if (fd < 0) {
    // The plug-in's own line says only that it failed; the reason goes here.
    const std::string device = s.device.empty() ? "" : " " + s.device;
    std::fprintf(stderr, "%s: cannot open%s: %s\n", s.name.c_str(), device.c_str(), why.c_str());
    return 0;
  }
  s.fd = fd;
  s.opened = true;
  return 1;
}

int CCommPort::SetTimeOut(int milliseconds) {
  State(impl_)->timeoutMs = milliseconds < 0 ? 0 : milliseconds;
  return 1;
}

int CCommPort::Read(char* buffer, int count, int) {
  PortState& s = *State(impl_);
  if (!s.opened || !buffer || count <= 0) return 0;
  int timeoutMs = s.timeoutMs;
  if (s.broken) ReleaseLostDevice(s);
  if (s.fd < 0) {
    {
      std::lock_guard<std::mutex> guard(s.lock);
      TryReopenLocked(s);
    }
    if (s.fd < 0) {
      WaitWhileLost(timeoutMs);
      return 0;
    }
  }
  int fd = s.fd;  // only this thread closes it
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return 0;
    ReleaseLostDevice(s);
    WaitWhileLost(timeoutMs);
    return 0;
  }
  if (ready == 0) return 0;
  if (p.revents & POLLIN) {
    ssize_t n = ::read(fd, buffer, static_cast<size_t>(count));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n == 0 && !(p.revents & (POLLHUP | POLLERR))) return 0;
  }
  // Hang-up, error, or a read error: the device is gone.
  ReleaseLostDevice(s);
  WaitWhileLost(timeoutMs);
  return 0;
}

int CCommPort::Write(char* buffer, int count, int) {
  PortState& s = *State(impl_);
  if (!s.opened || !buffer || count <= 0) return 0;
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.broken) return 0;
  if (s.fd < 0) TryReopenLocked(s);
  int fd = s.fd;
  if (fd < 0) return 0;
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitWritable(fd)) break;
    } else {
      s.broken = true;
      break;
    }
  }
  return done;
}
