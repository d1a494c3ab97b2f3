// PortThread and ReceiverThread: the host's serial port as the link's port.
#include <cstdio>

#include "events/delivery.h"
#include "host/CCommPort.h"
#include "host/StatusSink.h"
#include "link/link.h"
#include "link/receiver.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "plugin/config.h"

namespace {

constexpr int kReadTimeoutMs = 10;
constexpr unsigned kReceiverStackBytes = 0x20000;

// CommPort through the LinkPort interface: one byte per Read and Write.
// Reads come from the receiver thread only; writes are made under the
// port-write lock.
int ReadCommPort(void*, unsigned char* out) {
  char byte = 0;
  if (CommPort->Read(&byte, 1, 1) <= 0) return 0;
  *out = static_cast<unsigned char>(byte);
  return 1;
}

void WriteCommPort(void*, unsigned char byte) {
  char value = static_cast<char>(byte);
  CommPort->Write(&value, 1, 0);
}

void SleepFor(void*, int milliseconds) { qx::SleepMs(milliseconds); }

uint32_t Now(void*) { return qx::MonotonicMs(); }

const LinkPort kCommPortLink = {nullptr, ReadCommPort, WriteCommPort, SleepFor, Now};

// The receive buffer lives here, not on the thread's stack.
Receiver g_receiver;

void ReceiverThreadMain(void* sink) { ReceiverThread(static_cast<StatusSink*>(sink)); }

}  // namespace

void ReceiverThread(StatusSink* sink) {
  InitReceiver(g_receiver, &kCommPortLink, HandleEventTelegram, sink);
  RunReceiver(g_receiver);
}

void PortThread(StatusSink* sink) {
  CommPort = new CCommPort(g_config.Port, g_config.Mode);
  if (!CommPort->Open(0)) {
    char text[64];
    std::snprintf(text, sizeof text, "Cannot open %s.", g_config.Port);
    sink->Show(text);
    return;
  }
  CommPort->SetTimeOut(kReadTimeoutMs);
  qx::Event parked(false);  // nothing signals it: the thread stays parked
  InstallLinkPort(&kCommPortLink);
  qx::StartThread(ReceiverThreadMain, sink, kReceiverStackBytes);
  for (;;) {
    sink->Show("Waiting for incoming data...");
    parked.Wait();
    parked.Reset();
  }
}
