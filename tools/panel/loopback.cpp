// The loopback self-test: a byte pattern out, the same pattern back.
#include "tools/panel/loopback.h"

#include <cstdio>

namespace qxpanel {

namespace {

// Time for the first byte to come back, and beyond the line's own time for
// the whole pattern.
constexpr int kFirstByteMs = 2000;
constexpr int kMarginMs = 1000;

}  // namespace

// Sends the first byte alone: it times the round trip, and with dead wiring the test ends after
// kFirstByteMs without sending the rest. Only when something came back does the remaining pattern
// follow.
LoopbackResult RunLoopback(PanelPeer& from, PanelPeer& to, const LineMode& mode) {
  LoopbackResult r;
  // 7 data bits give 128 values and a pattern of 129 bytes, 8 give 256 and 257. The mask values -
  // 1 cuts 0x55 to what fits: with 5 bits it is 0x15.
  const int values = 1 << mode.dataBits;
  Bytes pattern;
  // 0x55 first (alternating bits), then every value the data bits carry.
  pattern.push_back(static_cast<uint8_t>(0x55 & (values - 1)));
  for (int v = 0; v < values; ++v) pattern.push_back(static_cast<uint8_t>(v));
  // Must come before the first send: the comparison below takes the record's index 0 as the answer
  // to pattern[0].
  to.Clear();
  Clock::time_point start = Clock::now();
  if (!from.Send({pattern[0]})) return r;
  r.sent = 1;
  if (to.WaitForBytes(1, kFirstByteMs)) {
    r.firstByteMs =
        std::chrono::duration<double, std::milli>(to.Record().front().at - start).count();
    if (!from.Send(Bytes(pattern.begin() + 1, pattern.end()))) return r;
    r.sent = static_cast<int>(pattern.size());
    // 1 start bit, data bits, parity, stop bits per byte.
    int bitsPerByte = 1 + mode.dataBits + (mode.parity != 'N') + mode.stopBits;
    // At 9600 baud with 8 data bits, no parity and 1 stop bit, 257 bytes of 10 bits take 267 ms,
    // rounded down.
    int lineMs = static_cast<int>(int64_t{r.sent} * bitsPerByte * 1000 / mode.baud);
    // The result is not needed: missing bytes show in the count taken below.
    to.WaitForBytes(pattern.size(), lineMs + kMarginMs);
    // A little longer: bytes beyond the pattern mean something else sends.
    to.WaitForBytes(pattern.size() + 1, 100);
  }
  Bytes got = to.Received();
  r.received = static_cast<int>(got.size());
  for (size_t i = 0; i < got.size() && i < pattern.size(); ++i) {
    if (got[i] == pattern[i]) continue;
    // True for the first difference only, which fills the three fields; later ones are just
    // counted. A lost byte shifts the rest: 55 01 02 against 55 00 01 02 counts two changed.
    if (!r.changed++) {
      r.firstChanged = static_cast<int>(i);
      r.sentByte = pattern[i];
      r.gotByte = got[i];
    }
  }
  return r;
}

// The order of the cases matters. A byte lost midway also makes later ones differ, so changed
// bytes are reported before a short count, and "only %d of %d" is reached only when what came
// matches the start of the pattern.
std::string DescribeLoopback(const LoopbackResult& r, const std::string& fromName,
                             const std::string& toName, const std::string& mode) {
  std::string route =
      fromName == toName ? fromName + " TX -> " + toName + " RX" : fromName + " -> " + toName;
  // snprintf cuts a longer text to 511 characters, for instance with very long port names.
  char line[512];
  if (r.ok()) {
    std::snprintf(line, sizeof line,
                  "loopback %s at %s: %d bytes sent, all came back unchanged (first after %.1f "
                  "ms): the cable and the Mode work",
                  route.c_str(), mode.c_str(), r.sent, r.firstByteMs);
  } else if (r.sent == 0) {
    std::snprintf(line, sizeof line,
                  "loopback %s: nothing could be sent: the port refused to write", route.c_str());
  } else if (r.received == 0) {
    std::snprintf(line, sizeof line,
                  "loopback %s at %s: nothing came back: the wiring does not bring TX to RX (one "
                  "port: bridge pins 2 and 3 of the 9-pin plug; two ports: a null-modem cable "
                  "crosses them), or this is not the port that is wired",
                  route.c_str(), mode.c_str());
  } else if (r.changed > 0) {
    std::snprintf(line, sizeof line,
                  "loopback %s at %s: %d of %d bytes came back changed (the first: sent %02X, got "
                  "%02X): the two ends do not use the same Mode (baud rate, parity or data bits), "
                  "or the cable garbles the line",
                  route.c_str(), mode.c_str(), r.changed, r.received, r.sentByte, r.gotByte);
  } else if (r.received < r.sent) {
    std::snprintf(line, sizeof line,
                  "loopback %s at %s: only %d of %d bytes came back: a loose contact, or the far "
                  "end is slower than the Mode",
                  route.c_str(), mode.c_str(), r.received, r.sent);
  } else {
    // Left over here: no byte differs, but more came back than were sent.
    std::snprintf(line, sizeof line,
                  "loopback %s at %s: %d bytes came back for %d sent: something else sends on "
                  "the line",
                  route.c_str(), mode.c_str(), r.received, r.sent);
  }
  return line;
}

}  // namespace qxpanel
