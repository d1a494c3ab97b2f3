// The panel peer: pty or serial device, raw line settings, reader thread.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/panel/panel_peer.h"

namespace qxpanel {

// Opens a pty or a serial device, puts it in raw mode and records what arrives, for the POSIX
// build. The open functions finish configuring the descriptor before they construct the peer,
// because the constructor starts the reader thread at once. That thread polls in short slices,
// stamps and appends bytes under mutex_, and signals changed_; Send writes from the caller's
// thread under its own mutex. The destructor stops and joins the reader before the descriptor is
// closed. The link functions are independent of the peer and work on paths alone.
static bool BaudConstant(int baud, speed_t* out) {
  static const struct {
    int baud;
    speed_t constant;
  } kRates[] = {{300, B300},     {600, B600},       {1200, B1200},    {2400, B2400},
                {4800, B4800},   {9600, B9600},     {19200, B19200},  {38400, B38400},
                {57600, B57600}, {115200, B115200}, {230400, B230400}};
  for (const auto& rate : kRates)
    if (rate.baud == baud) {
      *out = rate.constant;
      return true;
    }
  return false;
}

// Raw mode with the line settings `mode` (none for a pty). *error says what is
// wrong with the line, in words for the user of the tools.
static bool SetRaw(int fd, const LineMode* mode, std::string* error) {
  // Starts from the line's present settings and changes only what is needed; nothing reaches the
  // line until tcsetattr below.
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    if (error)
      *error = errno == ENOTTY
                   ? "not a serial port (it has no line settings)"
                   : std::string("its line settings cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  cfmakeraw(&tio);
  // CREAD enables the receiver; CLOCAL ignores the modem control lines, so a cable without carrier
  // detect still works.
  tio.c_cflag |= CREAD | CLOCAL;
  if (mode) {
    speed_t speed;
    if (!BaudConstant(mode->baud, &speed)) {
      if (error) *error = "the baud rate " + std::to_string(mode->baud) + " is not supported here";
      return false;
    }
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The old size, parity and stop bits are cleared first, because the lines below only set bits.
    // The index needs dataBits within 5 to 8: 8 gives kSizes[3], which is CS8.
    tio.c_cflag =
        (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) |
        kSizes[mode->dataBits - 5];
    if (mode->stopBits == 2) tio.c_cflag |= CSTOPB;
    switch (mode->parity) {
      case 'E':
        tio.c_cflag |= PARENB;
        break;
      case 'O':
        tio.c_cflag |= PARENB | PARODD;
        break;
      // With CMSPAR the parity bit is constant: PARODD makes it 1 (mark), and without PARODD it is
      // 0 (space).
      case 'M':
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
      case 'S':
        tio.c_cflag |= PARENB | CMSPAR;
        break;
      default:
        break;
    }
  }
  // A blocking read returns as soon as one byte is there, with no inter-byte timer.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    if (error) *error = std::string("the line settings are refused (") + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// --- The peer --------------------------------------------------------------

std::unique_ptr<PanelPeer> PanelPeer::OpenPty(std::string* error) {
  // Builds the message before closing the master, since close may overwrite the errno being
  // reported.
  auto fail = [&](const char* what, int master) -> std::unique_ptr<PanelPeer> {
    if (error)
      *error = std::string("cannot open a pty (") + what + ": " + std::strerror(errno) + ")";
    if (master >= 0) close(master);
    return nullptr;
  };
  // O_NOCTTY keeps the pty from becoming this process's controlling terminal; O_CLOEXEC keeps
  // child programs from inheriting it and holding the line open.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return fail("posix_openpt", -1);
  // The slave can be opened only after it has been granted and unlocked, so these two calls come
  // before open.
  if (grantpt(master) != 0) return fail("grantpt", master);
  if (unlockpt(master) != 0) return fail("unlockpt", master);
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return fail("ptsname", master);
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail("opening the slave", master);
  // Raw before the host opens it: no echo of what the panel writes meanwhile.
  std::string why;
  if (!SetRaw(slave, nullptr, &why)) {
    if (error) *error = std::string(name) + ": " + why;
    close(slave);
    close(master);
    return nullptr;
  }
  return std::unique_ptr<PanelPeer>(new PanelPeer(master, slave, name, true));
}

std::unique_ptr<PanelPeer> PanelPeer::OpenDevice(const std::string& path, const std::string& mode,
                                                 std::string* error) {
  std::optional<LineMode> line = ParseMode(mode);
  if (!line) {
    if (error) *error = "not a line mode: \"" + mode + "\" (e.g. 96,N,8,1)";
    return nullptr;
  }
  // O_NONBLOCK keeps open from waiting for a carrier signal, as CLOCAL is not set yet at this
  // point.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string why;
  if (!SetRaw(fd, &*line, &why)) {
    if (error) *error = path + ": " + why;
    close(fd);
    return nullptr;
  }
  // Back to blocking mode: otherwise a full output buffer would make write fail with EAGAIN, which
  // Send reports as a write error.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Drops bytes queued before the new settings applied, so they do not enter the record.
  tcflush(fd, TCIOFLUSH);
  return std::unique_ptr<PanelPeer>(new PanelPeer(fd, -1, path, false));
}

PanelPeer::PanelPeer(intptr_t fd, intptr_t heldSlave, std::string path, bool isPty)
    : fd_(fd), heldSlave_(heldSlave), path_(std::move(path)), isPty_(isPty) {
  // Started in the body, when all other members, the mutex and the record included, are already
  // constructed.
  reader_ = std::thread([this] { ReadLoop(); });
}

PanelPeer::~PanelPeer() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  // The reader sees stop_ after at most a poll slice or its short sleep. The guard above must be
  // released by then, as the reader locks mutex_ too. Closing only after the join keeps the reader
  // off a closed or reused descriptor.
  reader_.join();
  ReleaseSlave();
  close(static_cast<int>(fd_));
}

void PanelPeer::ReleaseSlave() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (heldSlave_ >= 0) close(static_cast<int>(heldSlave_));
  // The -1 makes a second call harmless, whether the reader or a caller closed the slave first.
  heldSlave_ = -1;
}

void PanelPeer::ReadLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stop_) return;
    }
    pollfd p{static_cast<int>(fd_), POLLIN, 0};
    int ready = poll(&p, 1, 20);
    // Covers both a slice without data and an interrupted poll; either way stop_ is checked again.
    if (ready <= 0) continue;
    uint8_t buffer[512];
    // A hang-up without readable data skips read and takes the same path as a failed one.
    ssize_t n = (p.revents & POLLIN) ? read(static_cast<int>(fd_), buffer, sizeof buffer) : -1;
    if (n <= 0) {
      // A pty whose slave nobody holds (the host closed it) reports hang-up
      // until it is opened again, once what the host wrote has been read:
      // wait a little instead of spinning.
      {
        std::lock_guard<std::mutex> guard(mutex_);
        hungUp_ = true;
      }
      changed_.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // One time for the whole chunk: bytes fetched by the same read carry equal stamps.
    Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(mutex_);
    hungUp_ = false;
    for (ssize_t i = 0; i < n; ++i) record_.push_back({now, buffer[i]});
    // The host has the slave open now: it no longer needs holding.
    if (heldSlave_ >= 0) {
      close(static_cast<int>(heldSlave_));
      heldSlave_ = -1;
    }
    changed_.notify_all();
  }
}

bool PanelPeer::Send(const Bytes& bytes) {
  // Separate from mutex_, so a write that blocks does not stop the reader from recording, and two
  // callers' messages do not mix.
  std::lock_guard<std::mutex> guard(writeMutex_);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(static_cast<int>(fd_), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part: if 4 of 10 bytes go out, the next round offers the 6 from index
    // 4.
    done += static_cast<size_t>(n);
  }
  return true;
}

bool MakeDeviceLink(const std::string& target, const std::string& link, std::string* error) {
  std::string temp = link + ".new";
  // A leftover temporary name would make symlink fail. Building the new link beside the old one
  // lets rename swap it in without a moment when the name is absent.
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
    if (error) *error = "cannot make the link " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Removes the link itself, not its target; a name that does not exist is ignored.
void RemoveDeviceLink(const std::string& link) { unlink(link.c_str()); }

}  // namespace qxpanel
