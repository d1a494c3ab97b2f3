// The panel link: port thread, receiver, initialisation frame and the two
// second counters shared with the watchdog.
#pragma once

#include <atomic>
#include <cstdint>

#include "events/telegram.h"

class CCommPort;
class StatusSink;

// Seconds since the last periodic ENQ; advanced by the watchdog thread.
extern std::atomic<int32_t> PollCounter;
// Seconds left before the watchdog alarm; reloaded on every sign of life.
extern std::atomic<int32_t> WatchdogCountdown;

// The watchdog's limit in seconds for a Timeout (which counts two-minute
// units): Timeout x 120, computed in 64 bits and clamped to the 32-bit range
// of the countdown. The one place of that product, for the plug-in and the
// tools that explain it.
constexpr int32_t WatchdogLimitSeconds(int32_t timeout) {
  const int64_t seconds = static_cast<int64_t>(timeout) * 120;
  return seconds > INT32_MAX   ? INT32_MAX
         : seconds < INT32_MIN ? INT32_MIN
                               : static_cast<int32_t>(seconds);
}

// A sign of life (or the start): when the watchdog is active, it counts again
// from WatchdogLimitSeconds(Timeout). Thread-safe.
void ReloadWatchdogCountdown();

// The one port object, created by PortThread and never destroyed.
extern CCommPort* CommPort;

constexpr unsigned char STX = 0x02;
constexpr unsigned char ENQ = 0x05;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char DLE = 0x10;

constexpr int kInitFrameSize = 14;
extern const unsigned char InitFrame[kInitFrameSize];

void PortThread(StatusSink* sink);
void ReceiverThread(StatusSink* sink);

// Writes InitFrame to the port, all 14 bytes under the port-write lock.
// Does nothing while there is no opened port. Thread-safe.
void SendInitFrame();
