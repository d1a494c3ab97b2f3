// The installation check's look at the port and the run files on Win32.
#include <windows.h>

#include <string>
#include <vector>

#include "host/CCommPort.h"
#include "standin/check/install_check.h"
#include "standin/serial/comm_port.h"
#include "standin/serial/port_error_win32.h"

namespace qxhost {

// Windows refuses a second opener, so a held port is a failed open here.
bool ProbePort(const std::string& port, const std::string& mode, std::string* problem,
               std::string*) {
  std::string device = PortDevicePath(port.c_str());
  // A name without a leading double backslash gets the device prefix, so COM12 becomes \\.\COM12.
  // Without it CreateFile finds only the low-numbered ports, COM1 to COM9.
  if (device.compare(0, 2, "\\\\") != 0) device = "\\\\.\\" + device;
  const std::string name = "Port=" + port;
  // Share mode 0 asks for the port exclusively, and OPEN_EXISTING is what CreateFile requires for
  // devices.
  HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The code is fetched before any other call can replace the thread's last error.
    DWORD code = GetLastError();
    std::string reason = PortErrorText(code);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
      *problem = name + ": the port is missing (" + reason +
                 "): plug in the adapter, or name the port it has (Device Manager lists them)";
    else if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
      *problem = name + ": the port is busy or not permitted (" + reason +
                 "): another program holds it; end that program (a running host?)";
    else
      *problem = name + ": the port cannot be opened (" + reason + ")";
    return false;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // GetCommState succeeds only on a communications device, which makes it the test for a serial
  // port. Its error is saved before CloseHandle, and the handle must be closed before CCommPort
  // opens the same port, since the exclusive open would refuse it.
  bool serial = GetCommState(h, &dcb) != 0;
  DWORD code = serial ? 0 : GetLastError();
  CloseHandle(h);
  if (!serial) {
    *problem = name + " is no serial port (" + PortErrorText(code) +
               "): name the port the panel is wired to";
    return false;
  }
  // A modifiable, zero-terminated copy of the mode for CCommPort, declared before comm so that it
  // lives longer.
  std::vector<char> modeText(mode.begin(), mode.end());
  modeText.push_back('\0');
  CCommPort comm(port.c_str(), modeText.data());
  if (!comm.Open(0)) {
    *problem = name + " opens, but not with Mode=" + mode + " (" + PortErrorText(GetLastError()) +
               "): the line settings are refused; set the panel's Mode";
    return false;
  }
  return true;
}

// Looks only at existence and kind: Win32 has no execute bit to test, so any path that exists and
// is not a folder passes.
bool IsStartable(const std::string& path, std::string* problem) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *problem = PortErrorText(GetLastError());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *problem = "a folder, not a file";
    return false;
  }
  return true;
}

bool FileNamesIgnoreCase() { return true; }

}  // namespace qxhost
