// CCommPort's device on POSIX: a tty device (serial port or pty slave) in
// raw mode, with a bounded wait per read through poll(), held by one program
// at a time as Windows holds a COM port.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "standin/serial/comm_mode.h"
#include "standin/serial/comm_port.h"
#include "standin/serial/comm_port_device.h"
#include "standin/serial/port_holders_posix.h"

namespace qxhost {

// Takes a name with a slash as it stands and turns COMn into a path counted from zero: "com3"
// gives /dev/ttyS2. Every other name gives "", which means no device.
std::string DefaultPortDevice(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  if (name.size() < 4 || std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M')
    return "";
  int number = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    // The range is tested before the next digit is added, so `number` never passes 9999 * 10 + 9 =
    // 99999 and cannot overflow, however long the name is.
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 9999) return "";
    number = number * 10 + (name[i] - '0');
  }
  // COM0 has no counterpart, as the subtraction below would give -1.
  if (number < 1) return "";
  return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace qxhost

namespace {

constexpr int kWriteWaitMs = 1000;  // bound for a full output buffer

// Matches exact rates only. ParseCommMode accepts every multiple of 100 up to 4,000,000, so a mode
// such as "97" (9700 baud) parses but is refused here, with `speed` left unset.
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
bool Configure(int fd, const qxhost::CommMode& mode, char* why) {
  termios tio;
  speed_t speed;
  if (tcgetattr(fd, &tio) != 0) {
    if (why) std::snprintf(why, qxhost::kPortWhySize, "%s", std::strerror(errno));
    return false;
  }
  if (!SpeedOf(mode.baud, &speed)) {
    if (why)
      std::snprintf(why, qxhost::kPortWhySize, "the line driver has no rate of %ld baud",
                    static_cast<long>(mode.baud));
    return false;
  }
  cfmakeraw(&tio);
  // CLOCAL ignores the modem control lines, so a missing carrier does not matter; CREAD turns the
  // receiver on.
  tio.c_cflag |= CLOCAL | CREAD;
  // The steps below only add bits, so whatever the device or cfmakeraw left must be cleared first:
  // CS7 added to a leftover CS8 would still be 8 data bits.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // ParseCommMode lets only 5 to 8 through, which keeps the index within 0 to 3; 7 data bits pick
  // kSizes[2], CS7.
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
      // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark (1),
      // clear for space (0).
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
  // With both at zero a read returns at once with what has arrived; the waiting is left to poll()
  // in ReadPortDevice.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(fd, TCSANOW, &tio) == 0) return true;
  if (why) std::snprintf(why, qxhost::kPortWhySize, "%s", std::strerror(errno));
  return false;
}

bool WaitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // False on a time-out, on a failed poll, and when only an error or hang-up is reported.
  return ::poll(&p, 1, kWriteWaitMs) > 0 && (p.revents & POLLOUT);
}

// The reason another program's hold on the port gives, with its holders
// where /proc names them.
void HeldWhy(const char* file, const char* how, char* why) {
  if (!why) return;
  const std::string holders = qxhost::PortHoldersText(file);
  std::snprintf(why, qxhost::kPortWhySize, "another program holds the port (%s%s%s)", how,
                holders.empty() ? "" : "; ", holders.c_str());
}

// Unix98 pty slaves (majors 136-143). The kernel keeps a pty's exclusive mode
// after its holder was killed while the other end stays open, and a host
// started again could then not open it: a pty is held by the lock only.
bool IsPtySlave(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) >= 136 &&
         major(info.st_rdev) <= 143;
}

// One program on a port, as Windows allows: a lock that every host takes
// (root's too, released when the holder ends however it ends), and the
// line's exclusive mode, which refuses every other program's open (root's
// excepted).
bool HoldExclusively(int fd, const char* file, char* why) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      HeldWhy(file, "it is locked", why);
    else if (why)
      std::snprintf(why, qxhost::kPortWhySize, "%s", std::strerror(errno));
    return false;
  }
  if (!IsPtySlave(fd)) ::ioctl(fd, TIOCEXCL);
  return true;
}

}  // namespace

namespace qxhost {

struct PortDevice {
  int fd;
};

bool PortDeviceFile(const char* device, char* file) {
  int needed = std::snprintf(file, kPortFileSize, "%s", device);
  return needed >= 0 && static_cast<size_t>(needed) < kPortFileSize;
}

const char* ReportedDevice(const char* file) { return file; }

PortDevice* OpenPortDevice(const char* file, const CommMode& mode, int, char* why) {
  int fd = ::open(file, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY)  // another program's exclusive mode
      HeldWhy(file, std::strerror(EBUSY), why);
    else if (why)
      std::snprintf(why, kPortWhySize, "%s", std::strerror(errno));
    return nullptr;
  }
  if (!HoldExclusively(fd, file, why) || !Configure(fd, mode, why)) {
    ::close(fd);
    return nullptr;
  }
  return new PortDevice{fd};
}

void ClosePortDevice(PortDevice* device) {
  ::close(device->fd);
  delete device;
}

// poll() takes each read's time-out itself.
void SetPortDeviceTimeout(PortDevice*, int) {}

PortRead ReadPortDevice(PortDevice* device, char* buffer, int count, int timeoutMs, int* got) {
  pollfd p{device->fd, POLLIN, 0};
  int ready = ::poll(&p, 1, timeoutMs);
  // A signal only cuts the wait short, so the caller sees an empty read and keeps the device.
  if (ready < 0) return errno == EINTR ? PortRead::Nothing : PortRead::Lost;
  if (ready == 0) return PortRead::Nothing;
  // Tested before hang-up, because poll can report both at once: bytes still queued are delivered
  // first, and a later read reports the loss.
  if (p.revents & POLLIN) {
    ssize_t n = ::read(device->fd, buffer, static_cast<size_t>(count));
    if (n > 0) {
      *got = static_cast<int>(n);
      return PortRead::Data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return PortRead::Nothing;
    // Zero bytes are normal with VMIN at 0, so they count as a loss only when poll also saw a
    // hang-up or error.
    if (n == 0 && !(p.revents & (POLLHUP | POLLERR))) return PortRead::Nothing;
  }
  // Hang-up, error, or a read error: the device is gone.
  return PortRead::Lost;
}

int WritePortDevice(PortDevice* device, const char* buffer, int count, bool* lost) {
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(device->fd, buffer + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // The limit applies to each wait, and any progress starts a new one. If 6 of 10 bytes are
      // taken and the buffer then stays full for kWriteWaitMs, the result is 6 with `lost`
      // untouched, so the port stays open.
      if (!WaitWritable(device->fd)) break;
    } else {
      *lost = true;
      break;
    }
  }
  return done;
}

}  // namespace qxhost
