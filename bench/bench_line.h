// One line of the end-to-end bench: a pty panel and what answers it (the
// host with the plug-in, or a bare loop), the frames sent to it and each
// frame's ACK latency; and the two ways of sending the same frames to
// several lines.
#pragma once

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/proc_stats.h"
#include "tools/panel/panel_peer.h"

namespace qxbench {

// The latency of a frame that got no ACK.
constexpr double kNoAck = -1.0;

// How a line's frames are sent: the telegram layout, and the line's rate to
// pace the bytes at (0: as fast as the pty takes them).
struct Pacing {
  int protocol = 1;
  int baud = 0;
};

struct Line {
  std::string name;
  std::unique_ptr<qxpanel::PanelPeer> panel;
  pid_t pid = -1;
  pid_t wineserver = -1;  // under Wine: the server of the line's prefix
  bool allKept = false;   // every frame a kept event (a burst)
  int sent = 0;           // frames so far: the next frame's index
  long frameBytes = 0;
  long unacked = 0;
  // Paced frames in which the panel itself left a gap longer than the read
  // time-out between two bytes (a loaded machine): the far end may take
  // such a frame as two.
  long senderGaps = 0;
  std::set<int> kept;
  std::vector<double> latencies;  // per frame index, in ms; kNoAck when none came
  double seconds = 0;             // spent in exchanges with this line
  // The host's memory, sampled before the frame that follows the warm-up
  // and once the events after which it is to stay flat were sent.
  bool sampleMemory = false;
  ProcSample warm, flatFrom;
  // The process and its wineserver before and after the traffic.
  ProcSample before, after, serverBefore, serverAfter;
};

// Memory is compared from this frame on: the first events load what the
// process keeps from then on (under Wine: what process creation needs).
constexpr int kWarmUpFrames = 100;
// Memory is to stay flat from this many kept events on.
constexpr size_t kMemoryFlatAfterEvents = 1000;

// Sends the line's next frame and waits (bounded) for its ACK; false when
// none came.
bool Exchange(Line& line, const Pacing& pacing);

// Frame by frame: each frame index to every line, in an order shuffled per
// frame, so that all lines meet the same machine within a few frames.
void SendInterleaved(const std::vector<Line*>& lines, int frames, unsigned seed,
                     const Pacing& pacing);

// Every line its frames back to back, all lines at the same time.
void SendConcurrently(const std::vector<Line*>& lines, int frames, const Pacing& pacing);

// The latencies of the frames of kept events (`kept`) or of the others
// (dropped events and no events: acknowledged without a delivery).
std::vector<double> LatenciesOf(const Line& line, bool kept);

// The ACKs the line's far end sent, and every other byte it sent since the
// panel was cleared.
long AcksOf(const Line& line);
long OtherBytesOf(const Line& line);

}  // namespace qxbench
