// The port name -> device table shared by both port backends.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "standin/serial/comm_port.h"
#include "standin/serial/comm_port_device.h"

namespace qxhost {

namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Built on first use, so a caller running during another file's static initialization still finds
// a constructed lock; Table() does the same.
std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::string>& Table() {
  static std::map<std::string, std::string> table;
  return table;
}

}  // namespace

void MapPortDevice(const std::string& name, const std::string& device) {
  std::lock_guard<std::mutex> guard(TableLock());
  // Mapping a name again replaces its device; "com2" and "COM2" share one entry.
  Table()[Upper(name)] = device;
}

void ClearPortDevices() {
  std::lock_guard<std::mutex> guard(TableLock());
  Table().clear();
}

std::string PortDevicePath(const char* port) {
  if (!port || !*port) return "";
  {
    // The lock ends with this block: the device is copied out under it, and the default is worked
    // out without it.
    std::lock_guard<std::mutex> guard(TableLock());
    auto found = Table().find(Upper(port));
    if (found != Table().end()) return found->second;
  }
  return DefaultPortDevice(port);
}

void ResolvePortFile(const char* port, char* file) {
  const std::string device = PortDevicePath(port);
  // A path that does not fit is cut short in `file`; emptying it makes OpenDevice refuse the port
  // instead of opening the wrong path.
  if (device.empty() || !PortDeviceFile(device.c_str(), file)) file[0] = '\0';
}

}  // namespace qxhost
