// Sending frames to the bench's lines and timing their ACKs.
#include "bench/bench_line.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "bench/bench_frames.h"

namespace qxbench {

namespace {

using Clock = std::chrono::steady_clock;
using qxpanel::Bytes;

// A frame's bytes further apart than this may be taken as two frames.
constexpr double kReadTimeOutMs = 10.0;
// The ACK of a frame is waited for this long.
constexpr int kAckBoundMs = 20000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Byte k is complete on the line (k + 1) byte times after the start.
void SendPaced(Line& line, const Bytes& frame, int baud) {
  // Ten bits go over the line per byte (start, eight data, stop), so at 9600 baud a byte takes
  // about 1.04 ms.
  const double byteMs = 10000.0 / baud;
  const Clock::time_point begin = Clock::now();
  Clock::time_point previous = begin;
  bool gap = false;
  for (size_t k = 0; k < frame.size(); ++k) {
    // Each deadline counts from the frame's start, not from the previous byte, so one late wake-up
    // does not delay the rest: overdue bytes go out at once until the schedule is met again.
    std::this_thread::sleep_until(begin + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double, std::milli>(
                                                  byteMs * static_cast<double>(k + 1))));
    const Clock::time_point now = Clock::now();
    if (k > 0 && Ms(now - previous) > kReadTimeOutMs) gap = true;
    previous = now;
    line.panel->Send(Bytes{frame[k]});
  }
  // Counted once per frame, however many of its bytes came late.
  if (gap) ++line.senderGaps;
}

void SampleMemory(Line& line) {
  if (!line.sampleMemory) return;
  if (line.sent == kWarmUpFrames) line.warm = SampleProcess(line.pid);
  // Dropped and no-event frames leave the kept count where it is, so several calls can see the
  // same count; the `ok` test keeps the first good sample and lets a failed one be tried again.
  if (line.kept.size() == kMemoryFlatAfterEvents && !line.flatFrom.ok)
    line.flatFrom = SampleProcess(line.pid);
}

}  // namespace

bool Exchange(Line& line, const Pacing& pacing) {
  SampleMemory(line);
  // The index is also the frame's position in `latencies`, which LatenciesOf relies on to match
  // times with `kept`.
  const int index = line.sent++;
  const Kind kind = KindOf(index, line.allKept);
  const Bytes frame = BuildFrame(index, kind, pacing.protocol);
  line.frameBytes += static_cast<long>(frame.size());
  if (kind == Kind::Kept) line.kept.insert(index);
  // Taken before sending, so an earlier frame's ACK is not matched and a quick one to this frame
  // is not missed.
  const size_t from = line.panel->ReceivedCount();
  const Clock::time_point begin = Clock::now();
  if (pacing.baud > 0)
    SendPaced(line, frame, pacing.baud);
  else
    line.panel->Send(frame);
  const Clock::time_point last = Clock::now();
  double latency = kNoAck;
  if (line.panel->WaitFor({qxpanel::kAck}, kAckBoundMs, from)) {
    // The latency uses the ACK's recorded arrival, which leaves out the delay until this thread
    // wakes from the wait.
    for (const qxpanel::ReceivedByte& b : line.panel->RecordFrom(from)) {
      if (b.byte == qxpanel::kAck) {
        latency = Ms(b.at - last);
        break;
      }
    }
  }
  // Stored even without an ACK, or later frames would shift against their indices.
  line.latencies.push_back(latency);
  line.seconds += Ms(Clock::now() - begin) / 1000.0;
  if (latency == kNoAck) ++line.unacked;
  return latency != kNoAck;
}

void SendInterleaved(const std::vector<Line*>& lines, int frames, unsigned seed,
                     const Pacing& pacing) {
  std::mt19937 random(seed);
  std::vector<Line*> order = lines;
  for (int i = 0; i < frames; ++i) {
    // Lines take turns, one exchange at a time, in a new order each round.
    std::shuffle(order.begin(), order.end(), random);
    for (Line* line : order) Exchange(*line, pacing);
  }
}

void SendConcurrently(const std::vector<Line*>& lines, int frames, const Pacing& pacing) {
  std::vector<std::thread> senders;
  // Exchange changes its line without a lock, so `lines` must not hold the same pointer twice.
  // `pacing` may be captured by reference because the threads are joined before returning.
  for (Line* line : lines)
    senders.emplace_back([line, frames, &pacing] {
      for (int i = 0; i < frames; ++i) Exchange(*line, pacing);
    });
  for (std::thread& sender : senders) sender.join();
}

// With `kept` false this gives the dropped events and the no-event frames together; unacknowledged
// frames appear in neither result.
std::vector<double> LatenciesOf(const Line& line, bool kept) {
  std::vector<double> values;
  for (size_t i = 0; i < line.latencies.size(); ++i)
    if (line.latencies[i] != kNoAck && line.kept.count(static_cast<int>(i)) == (kept ? 1u : 0u))
      values.push_back(line.latencies[i]);
  return values;
}

long AcksOf(const Line& line) { return static_cast<long>(line.panel->CountByte(qxpanel::kAck)); }

long OtherBytesOf(const Line& line) {
  return static_cast<long>(line.panel->ReceivedCount()) - AcksOf(line);
}

}  // namespace qxbench
