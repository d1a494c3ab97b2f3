// The byte port the link speaks over: the host's serial port in the plug-in,
// a scripted port in tests. Also the one port-write lock of the link.
#pragma once

#include <cstdint>

// One byte at a time, as the receiver works. Function pointers, because the
// port really varies (host serial port, pty, scripted test port).
struct LinkPort {
  void* context;
  // Waits at most the port's read time-out for one byte. Returns 1 with the
  // byte in *out, or 0 when nothing arrived (or the port failed).
  int (*readByte)(void* context, unsigned char* out);
  // Sends one byte.
  void (*writeByte)(void* context, unsigned char byte);
  // Pauses the caller for the given milliseconds.
  void (*pauseMs)(void* context, int milliseconds);
  // Milliseconds on the clock the read time-outs and pauses run on; only
  // runs forward, wraps at 2^32 (differences as uint32_t).
  uint32_t (*nowMs)(void* context);
};

// Writes `count` bytes, one writeByte each, holding the port-write lock
// across all of them, so no other write of the link lands in between.
// Thread-safe.
void WriteLinkBytes(const LinkPort& port, const unsigned char* bytes, int count);

// Makes `port` the port SendInitFrame writes to; nullptr: none (SendInitFrame
// then does nothing). PortThread installs the host's port once it is open.
// The port must stay valid while installed. Thread-safe.
void InstallLinkPort(const LinkPort* port);
