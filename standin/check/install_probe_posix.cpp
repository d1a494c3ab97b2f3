// The installation check's look at the port and the run files on POSIX.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/CCommPort.h"
#include "standin/check/install_check.h"
#include "standin/serial/comm_port.h"
#include "standin/serial/port_holders_posix.h"

namespace qxhost {

namespace {

// " (process 1234 (qxhost))", or "" when no holder is known.
std::string Named(const std::string& holders) {
  return holders.empty() ? "" : " (" + holders + ")";
}

}  // namespace

// Returns at the first problem, in this order: no device name, open failure, lock held elsewhere,
// not a terminal, line settings refused. The warning is set before the last two checks, so a false
// result can carry a warning too.
bool ProbePort(const std::string& port, const std::string& mode, std::string* problem,
               std::string* warning) {
  const std::string device = PortDevicePath(port.c_str());
  const std::string name = "Port=" + port;
  if (device.empty()) {
    *problem = name +
               " names no device (COMn is /dev/ttyS<n-1>): name a COM port, or map it to "
               "its device (--port " +
               port + "=/dev/ttyUSB0)";
    return false;
  }
  // O_NONBLOCK keeps the open from waiting for a carrier on the line, and O_NOCTTY keeps the port
  // from becoming the process's controlling terminal.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Copied at once, since the calls and string building that follow may change errno.
    int error = errno;
    std::string reason = std::strerror(error);
    if (error == ENOENT || error == ENXIO || error == ENODEV)
      *problem = name + ": " + device + " is missing (" + reason +
                 "): plug in the adapter, or name the port it has";
    else if (error == EACCES || error == EPERM)
      *problem = name + ": no permission to open " + device + " (" + reason +
                 "): add the host's user to the device's group (often dialout)";
    else if (error == EBUSY)
      *problem = name + ": " + device + " is busy (" + reason + "): another program holds it" +
                 Named(PortHoldersText(device)) + "; end that program (a running host?)";
    else
      *problem = name + ": " + device + " cannot be opened (" + reason + ")";
    return false;
  }
  // Asked while the descriptor is open, but reported only after the lock check, so a held port is
  // named as held first.
  bool terminal = ::isatty(fd) != 0;
  // A host holds its port locked (and a serial port in exclusive mode).
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  // The probe's own descriptor is closed by now, which also gave up the lock it may have taken;
  // neither can get in the way of the steps below.
  const std::string holders = PortHoldersText(device);
  if (locked) {
    *problem = name + ": " + device + " is held by another program" + Named(holders) +
               ": the host cannot open it while that runs; end that program (a running host?)";
    return false;
  }
  if (!holders.empty())
    *warning = name + ": " + device + " is open in another program too (" + holders +
               "): unless that is the running host, end it; two programs on one port take each "
               "other's bytes";
  if (!terminal) {
    *problem = name + ": " + device +
               " is no serial port (not a terminal device): name the port "
               "the panel is wired to";
    return false;
  }
  // A writable, terminated copy of mode. Declared before comm, it outlives that object.
  std::vector<char> modeText(mode.begin(), mode.end());
  modeText.push_back('\0');
  CCommPort comm(port.c_str(), modeText.data());
  // The device itself has opened above, so a failure here is put down to the line settings.
  if (!comm.Open(0)) {
    *problem = name + ": " + device + " opens, but not with Mode=" + mode +
               " (the line settings are refused, e.g. a baud rate the device lacks): set the "
               "panel's Mode";
    return false;
  }
  return true;
}

bool IsStartable(const std::string& path, std::string* problem) {
  struct stat info;
  // stat follows symbolic links, so a link is judged by the file it leads to.
  if (::stat(path.c_str(), &info) != 0) {
    *problem = std::strerror(errno);
    return false;
  }
  // Comes before the execute test because directories usually carry execute bits and would pass
  // it.
  if (!S_ISREG(info.st_mode)) {
    *problem = "not a file";
    return false;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    *problem = "not executable";
    return false;
  }
  return true;
}

bool FileNamesIgnoreCase() { return false; }

}  // namespace qxhost
