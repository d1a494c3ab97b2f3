// Link state shared with the watchdog: the counters, the port object, the
// port-write lock and the initialisation frame.
#include "link/link.h"

#include <cstdint>

#include "link/link_port.h"
#include "platform/lock.h"
#include "plugin/config.h"

std::atomic<int32_t> PollCounter{0};
std::atomic<int32_t> WatchdogCountdown{0};

CCommPort* CommPort = nullptr;

const unsigned char InitFrame[kInitFrameSize] = {0x02, 0x0C, 0x0A, 0xBE, 0x11, 0x00, 0x00,
                                                 0x80, 0x00, 0x00, 0x00, 0x01, 0x03, 0x2B};

// Held for every write of the link, and across a whole InitFrame.
static qx::Lock g_portWriteLock;
// The opened port SendInitFrame writes to; guarded by g_portWriteLock.
static const LinkPort* g_installedPort = nullptr;

static void WriteUnlocked(const LinkPort& port, const unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) port.writeByte(port.context, bytes[i]);
}

void WriteLinkBytes(const LinkPort& port, const unsigned char* bytes, int count) {
  qx::LockGuard guard(g_portWriteLock);
  WriteUnlocked(port, bytes, count);
}

void InstallLinkPort(const LinkPort* port) {
  qx::LockGuard guard(g_portWriteLock);
  g_installedPort = port;
}

// The watchdog may call this before the port thread has created the port, or
// after its Open failed: then there is nothing to write to.
void SendInitFrame() {
  qx::LockGuard guard(g_portWriteLock);
  if (g_installedPort) WriteUnlocked(*g_installedPort, InitFrame, kInitFrameSize);
}

void ReloadWatchdogCountdown() {
  if (!g_config.WatchDogActive) return;
  WatchdogCountdown.store(WatchdogLimitSeconds(g_config.Timeout));
}
