// The receiver's byte rules. Every byte comes from the port's bounded read;
// received bytes are only ever stored, compared and printed as values.
#include "link/receiver.h"

#include <cstdio>
#include <cstring>

#include "link/traffic_log.h"
#include "platform/clock.h"
#include "plugin/config.h"

namespace {

constexpr int kReplyPauseMs = 20;  // before an ENQ poll or answer and before decoding
constexpr int kIdlePauseMs = 1;    // after a read that brought nothing
constexpr unsigned char kQuery = '?';

bool ReadByte(Receiver& r, unsigned char* out) {
  return r.port->readByte(r.port->context, out) > 0;
}

void WriteByte(Receiver& r, unsigned char byte) { WriteLinkBytes(*r.port, &byte, 1); }

void Pause(Receiver& r, int milliseconds) { r.port->pauseMs(r.port->context, milliseconds); }

// snprintf's result as a length that fits `size` (a negative one as 0).
size_t Fitted(int written, size_t size) {
  if (written < 0) return 0;
  return static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
}

void DataEntry(const char* bytes, size_t length) {
  if (g_config.WriteToLog) WriteLogEntry(bytes, length);
}

void DebugEntry(const char* text) {
  if (g_config.WriteDebugToLog) WriteLogEntry(text, std::strlen(text));
}

void DebugNumberEntry(const char* label, int value) {
  if (!g_config.WriteDebugToLog) return;
  char text[48];
  WriteLogEntry(text,
                Fitted(std::snprintf(text, sizeof text, "%s %d\n", label, value), sizeof text));
}

void OnEnq(Receiver& r) {
  ReloadWatchdogCountdown();
  const char entry[2] = {static_cast<char>(r.buffer[0]), '\n'};
  DataEntry(entry, sizeof entry);
  DebugEntry("ENQ Received\n");
}

// The byte after a DLE is consumed whatever it is; only "?" gets an ENQ.
void OnDle(Receiver& r) {
  if (ReadByte(r, &r.buffer[0]) && r.buffer[0] == kQuery) {
    Pause(r, kReplyPauseMs);
    WriteByte(r, ENQ);
    ReloadWatchdogCountdown();
    const char entry[2] = {static_cast<char>(r.buffer[0]), '\n'};
    DataEntry(entry, sizeof entry);
  }
  DebugEntry("DLE Received\n");
}

// "%02X " per byte, then a line feed.
void DumpEntry(const unsigned char* bytes, int count) {
  if (!g_config.WriteToLog) return;
  char text[3 * kLongestFrame + 2];
  size_t length = 0;
  for (int i = 0; i < count && length + 4 <= sizeof text; ++i)
    length += Fitted(std::snprintf(text + length, sizeof text - length, "%02X ", bytes[i]),
                     sizeof text - length);
  text[length++] = '\n';
  WriteLogEntry(text, length);
}

uint32_t Now(Receiver& r) { return r.port->nowMs(r.port->context); }

// A byte the frame still lacks: empty reads do not end the frame until no
// byte has come for kFrameSilenceLimitMs since `lastByteAt`, which a byte
// that arrives moves on. The clock is read after the empty read: when the
// thread was held up in between, a byte may have come meanwhile, so one read
// more decides before the frame is ended. `waitedMs`: how long this call
// waited for the byte, the pause on the line before it as the reader saw it
// (a byte that came while the reader was busy elsewhere is there at once).
bool ReadAwaited(Receiver& r, unsigned char* out, uint32_t& lastByteAt, uint32_t& waitedMs) {
  const uint32_t waitFrom = Now(r);
  for (;;) {
    if (ReadByte(r, out)) break;
    if (Now(r) - lastByteAt >= static_cast<uint32_t>(kFrameSilenceLimitMs)) {
      if (!ReadByte(r, out)) return false;
      break;
    }
    Pause(r, kIdlePauseMs);  // a port that fails at once must not spin
  }
  lastByteAt = Now(r);
  waitedMs = lastByteAt - waitFrom;
  return true;
}

// A byte that starts something of its own: a frame, a keep-alive, a request
// for an ENQ.
bool StartsSomething(unsigned char byte) { return byte == STX || byte == ENQ || byte == DLE; }

// A byte that came after `waitedMs` of pause and is no part of the frame
// (kPauseBeforeLenMs, kPauseInsideFrameMs): kept for the next pass.
bool HeldForNextPass(Receiver& r, unsigned char byte, uint32_t waitedMs, int pauseMs) {
  if (waitedMs < static_cast<uint32_t>(pauseMs) || !StartsSomething(byte)) return false;
  r.heldByte = byte;
  return true;
}

// STX, LEN, then up to LEN + 1 bytes. Until LEN and the LEN bytes after it
// are in, only a silence of kFrameSilenceLimitMs, or a byte that starts
// something after a pause, ends the frame; the one byte more is read with
// the port's own time-out, so a whole frame's ACK is not delayed. A frame
// that a silence ended is acknowledged whenever its LEN byte arrived; one
// that a new start ended is not.
void OnFrame(Receiver& r) {
  uint32_t lastByteAt = Now(r);  // the STX's
  uint32_t waitedMs = 0;
  if (!ReadAwaited(r, &r.buffer[1], lastByteAt, waitedMs)) return;
  if (HeldForNextPass(r, r.buffer[1], waitedMs, kPauseBeforeLenMs)) return;  // a stray STX
  const int len = r.buffer[1];
  DebugNumberEntry("DATL:", len);
  int received = 0;
  bool newStart = false;
  while (received < len + 1) {
    unsigned char* next = &r.buffer[2 + received];
    if (received == len) {
      if (!ReadByte(r, next)) break;
    } else {
      if (!ReadAwaited(r, next, lastByteAt, waitedMs)) break;
      newStart = HeldForNextPass(r, *next, waitedMs, kPauseInsideFrameMs);
      if (newStart) break;
    }
    ++received;
  }
  const int counted = 2 + received < len + 2 ? 2 + received : len + 2;
  DebugNumberEntry("Read chars", counted);
  DumpEntry(r.buffer, counted);
  if (newStart) return;
  Pause(r, kReplyPauseMs);
  if (r.handleTelegram) r.handleTelegram(reinterpret_cast<const char*>(r.buffer), r.sink);
  WriteByte(r, ACK);
  DebugEntry("Sending ACK\n");
}

void OnOtherByte(Receiver& r) {
  if (!g_config.WriteDebugToLog) return;
  char text[16];
  // The byte is an argument, never the format; a zero byte is written too.
  int written = std::snprintf(text, sizeof text, "No STX: %c\n", r.buffer[0]);
  WriteLogEntry(text, Fitted(written, sizeof text));
}

void PollIfDue(Receiver& r) {
  if (PollCounter.load() < g_config.EnqIntervalSec) return;
  WriteByte(r, ENQ);
  Pause(r, kReplyPauseMs);
  PollCounter.store(0);
}

void FollowDay(Receiver& r) {
  if (!g_config.WriteToLog) return;
  const qx::LocalTime now = qx::LocalNow();
  if (now.day == r.lastDay) return;
  r.lastDay = now.day;
  RebuildLogPath(now);
}

}  // namespace

void InitReceiver(Receiver& receiver, const LinkPort* port, TelegramHandler handler,
                  StatusSink* sink) {
  receiver.port = port;
  receiver.handleTelegram = handler;
  receiver.sink = sink;
  receiver.lastDay = -1;
  receiver.heldByte = -1;
  std::memset(receiver.buffer, 0, sizeof receiver.buffer);
}

void ReceiverStart(Receiver& receiver) {
  if (g_config.SendInit == 1)
    WriteLinkBytes(*receiver.port, InitFrame, kInitFrameSize);
  else
    WriteByte(receiver, ENQ);
}

void ReceiverPass(Receiver& r) {
  std::memset(r.buffer, 0, sizeof r.buffer);
  PollIfDue(r);
  FollowDay(r);
  if (ReceiverHoldsAByte(r)) {
    r.buffer[0] = static_cast<unsigned char>(r.heldByte);
    r.heldByte = -1;
  } else if (!ReadByte(r, &r.buffer[0])) {
    Pause(r, kIdlePauseMs);
    return;
  }
  switch (r.buffer[0]) {
    case ENQ:
      OnEnq(r);
      break;
    case DLE:
      OnDle(r);
      break;
    case STX:
      OnFrame(r);
      break;
    default:
      OnOtherByte(r);
      break;
  }
}

void RunReceiver(Receiver& receiver) {
  ReceiverStart(receiver);
  for (;;) ReceiverPass(receiver);
}
