// The loopback self-test of qxpanel --loopback: before the panel is
// connected, it tells the technician whether the cable and the Mode work.
// Either one port with its TX wired to its RX, or two ports joined by a
// null-modem cable (each direction is tried).
#pragma once

#include <string>

#include "tools/panel/panel_peer.h"
#include "tools/panel/telegram.h"

namespace qxpanel {

struct LoopbackResult {
  int sent = 0;
  int received = 0;
  int changed = 0;        // bytes that came back different
  int firstChanged = -1;  // its index in the pattern
  uint8_t sentByte = 0, gotByte = 0;
  double firstByteMs = -1;  // round trip of the first byte, -1 when none came
  bool ok() const { return sent > 0 && received == sent && changed == 0; }
};

// Sends every byte value the data bits allow from `from` and compares what
// `to` receives (the same peer for TX wired to RX). Waits for the bytes up to
// what the baud rate needs, plus a margin.
LoopbackResult RunLoopback(PanelPeer& from, PanelPeer& to, const LineMode& mode);

// One line for the technician: what came back and what it means.
std::string DescribeLoopback(const LoopbackResult& result, const std::string& fromName,
                             const std::string& toName, const std::string& mode);

}  // namespace qxpanel
