// The receiver's byte rules, run over a LinkPort: the start-up frame, the
// periodic poll, ENQ, DLE "?", STX frames and the traffic log entries.
// ReceiverThread drives it over the host's port; tests over a scripted one.
#pragma once

#include "link/link.h"
#include "link/link_port.h"

class StatusSink;

// What gets every received frame (the event decoder in the plug-in). Gets
// the whole receive buffer: STX at offset 0, zeros after the frame.
using TelegramHandler = int (*)(const char* buffer, StatusSink* sink);

// How long a frame that still lacks bytes its LEN announces (or its LEN) may
// stay silent before it ends as it is. Serial adapters and UART FIFOs hand
// bytes on in bursts with pauses longer than the port's read time-out; a
// complete frame still ends at the first read that brings nothing.
constexpr int kFrameSilenceLimitMs = 250;

// The receiver's state. Used by one thread only.
struct Receiver {
  const LinkPort* port;
  TelegramHandler handleTelegram;
  StatusSink* sink;
  int lastDay;  // day of month LogPath was last built for; -1 before the first pass
  unsigned char buffer[kReceiveBufferSize];
};

// Sets up `receiver` over `port` (which must outlive it).
void InitReceiver(Receiver& receiver, const LinkPort* port, TelegramHandler handler,
                  StatusSink* sink);

// First step: InitFrame when SendInit is 1, otherwise one ENQ.
void ReceiverStart(Receiver& receiver);

// One pass of the receive loop: clears the buffer, polls when PollCounter has
// reached EnqIntervalSec, rebuilds LogPath at the change of day (WriteToLog
// on), reads one byte and serves whatever it starts.
void ReceiverPass(Receiver& receiver);

// ReceiverStart, then passes forever.
void RunReceiver(Receiver& receiver);
