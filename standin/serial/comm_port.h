// Host-side settings of the stand-in's serial ports (CCommPort).
//
// A port name from the profile ("COM2") opens a device:
//  - POSIX: the device mapped with MapPortDevice (the --port option), else
//    COMn is /dev/ttySn-1; a name containing '/' is taken as a device path.
//  - Win32: the mapped device name, else the name itself, as "\\.\NAME".
// Names compare case-insensitively.
//
// A port whose device goes away (read or write error, hang-up) is noticed by
// the port object, which reopens the same device by itself, at most once per
// kReopenIntervalMs, inside Read (and inside Write once the dead device has
// been released). Read meanwhile still waits its time-out and returns 0.
#pragma once

#include <string>

namespace qxhost {

constexpr int kReopenIntervalMs = 1000;

// Maps a port name to a device (thread-safe; affects ports opened later).
void MapPortDevice(const std::string& name, const std::string& device);
void ClearPortDevices();

// The device that the port name opens, or "" when it names none.
std::string PortDevicePath(const char* port);

// The platform's device for an unmapped name (comm_port_<platform>.cpp).
std::string DefaultPortDevice(const std::string& name);

}  // namespace qxhost
