// The platform's part of CCommPort (comm_port_<platform>.cpp): one device
// opened, set up, read, written and closed. What the port does when its
// device goes away is the portable part's (comm_port.cpp). No C++ library:
// the Microsoft-ABI host has the Win32 device and the policy too.
#pragma once

#include <cstddef>

#include "standin/serial/comm_mode.h"

namespace qxhost {

// An open device of the platform (a descriptor or a handle).
struct PortDevice;

// What one bounded read of a device gave.
enum class PortRead { Data, Nothing, Lost };

// Room for a device's file and for the reason an open failed.
constexpr size_t kPortFileSize = 512;
constexpr size_t kPortWhySize = 512;

// The device the platform opens for a mapped or default device name, into
// `file` (kPortFileSize bytes); false when it does not fit.
bool PortDeviceFile(const char* device, char* file);

// The device file that the port name `port` opens, into `file`
// (kPortFileSize bytes; "" when the name opens none): the stand-in's port
// table (comm_port_names.cpp), or the Microsoft-ABI host's name-as-device.
void ResolvePortFile(const char* port, char* file);

// How the port's lines on standard error name the device: its file, or ""
// where the port's name says it already.
const char* ReportedDevice(const char* file);

// The device opened and set up with `mode`, each read waiting at most
// timeoutMs; nullptr with the reason in `why` (kPortWhySize bytes, when given).
PortDevice* OpenPortDevice(const char* file, const CommMode& mode, int timeoutMs, char* why);
void ClosePortDevice(PortDevice* device);

// A new read time-out for an open device.
void SetPortDeviceTimeout(PortDevice* device, int timeoutMs);

// Reads up to `count` bytes within timeoutMs; Data with *got > 0, Nothing
// when none came in time, Lost when the device went away.
PortRead ReadPortDevice(PortDevice* device, char* buffer, int count, int timeoutMs, int* got);

// Writes what the device takes of `count` bytes, waiting a bounded time while
// its output is full; sets *lost when the device went away.
int WritePortDevice(PortDevice* device, const char* buffer, int count, bool* lost);

}  // namespace qxhost
