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

// Inside that wait, a byte that starts something of its own (STX, ENQ, DLE)
// after a pause is not part of the frame: the frame so far ends without an
// ACK or a delivery, and the byte is served as the next pass's first.
//
// Before LEN: a pause of kPauseBeforeLenMs. The bytes of one burst come back
// to back (a byte with start, parity and stop bit takes 1.15 ms at 9600 baud,
// 2.3 ms at 4800), so 3 ms without a byte lie between bursts, and a frame
// that follows a stray STX 5 ms later is already told apart. The lone STX is
// dropped without an entry, as one whose LEN never came. The price: a frame
// of LEN 2, 5 or 16 whose burst ends right after its STX is read from its LEN
// on. No event telegram is that short: LEN 2 and 5 end before offset 9 and
// its 0x11, LEN 16 before the detector address and the texts.
//
// After LEN: a pause of kPauseInsideFrameMs, twice the longest gap between
// the bursts of a frame measured at USB adapters and UART FIFOs (40 ms), so
// a burst that starts with a data byte 02, 05 or 10 stays in its frame, and
// still well under the silence limit: a sender that resends a frame it lost
// on the line is heard as a new frame. The frame so far is logged as it came
// ("Read chars" and the dump, no "Sending ACK"), so the log shows it cut
// short; it gets no ACK, which the panel could take for its resent frame's.
constexpr int kPauseBeforeLenMs = 3;
constexpr int kPauseInsideFrameMs = 80;

// The receiver's state. Used by one thread only.
struct Receiver {
  const LinkPort* port;
  TelegramHandler handleTelegram;
  StatusSink* sink;
  int lastDay;   // day of month LogPath was last built for; -1 before the first pass
  int heldByte;  // the byte that ended a frame it did not belong to, served by
                 // the next pass instead of a read; -1: none
  unsigned char buffer[kReceiveBufferSize];
};

// Sets up `receiver` over `port` (which must outlive it).
void InitReceiver(Receiver& receiver, const LinkPort* port, TelegramHandler handler,
                  StatusSink* sink);

// First step: InitFrame when SendInit is 1, otherwise one ENQ.
void ReceiverStart(Receiver& receiver);

// One pass of the receive loop: clears the buffer, polls when PollCounter has
// reached EnqIntervalSec, rebuilds LogPath at the change of day (WriteToLog
// on), takes the held byte or reads one, and serves whatever it starts.
void ReceiverPass(Receiver& receiver);

// True while a byte waits for the next pass (a loop that stops once the
// port has nothing more to read runs one pass more).
inline bool ReceiverHoldsAByte(const Receiver& receiver) { return receiver.heldByte >= 0; }

// ReceiverStart, then passes forever.
void RunReceiver(Receiver& receiver);
