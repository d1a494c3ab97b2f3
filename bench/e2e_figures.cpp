// The end-to-end bench's figures.
#include "bench/e2e_figures.h"

#include <algorithm>

namespace qxbench {

namespace {

// Drops the kNoAck entries and keeps the order of the rest. A position in the result is therefore
// no longer a frame index, which is why Versus pairs frames on line.latencies itself.
std::vector<double> Acknowledged(const Line& line) {
  std::vector<double> values;
  for (double l : line.latencies)
    if (l != kNoAck) values.push_back(l);
  return values;
}

// Counts frames sent, acknowledged or not. 0 stands for a line without a measured time, and Versus
// tests for it before dividing.
double Rate(const Line& line) { return line.seconds > 0 ? line.sent / line.seconds : 0.0; }

// Run time (schedstat) between two samples, per frame sent, in ms; -1 when
// a sample is missing.
double RunMsPerFrame(const ProcSample& before, const ProcSample& after, int frames) {
  // The check on frames also keeps the division below from a zero divisor. With 0.5 s of run time
  // over 1000 frames the result is 0.5 ms.
  if (!before.ok || !after.ok || frames <= 0) return -1;
  return 1000.0 * (after.runSeconds - before.runSeconds) / frames;
}

}  // namespace

Json LineFigures(const Line& line) {
  Json o;
  o.Add("frames", line.sent);
  o.Add("kept_events", static_cast<long>(line.kept.size()));
  o.Add("acks", AcksOf(line));
  o.Add("unacked_frames", line.unacked);
  o.Add("other_bytes", OtherBytesOf(line));
  o.Add("frames_with_sender_gaps", line.senderGaps);
  o.Add("mean_frame_bytes", line.sent ? static_cast<double>(line.frameBytes) / line.sent : 0.0);
  o.Add("latency_ms", Summarise(Acknowledged(line)));
  o.Add("latency_kept_ms", Summarise(LatenciesOf(line, true)));
  o.Add("latency_not_kept_ms", Summarise(LatenciesOf(line, false)));
  o.Add("seconds", line.seconds);
  o.Add("frames_per_s", Rate(line));
  o.Add("run_ms_per_frame", RunMsPerFrame(line.before, line.after, line.sent));
  // Without both samples this key is left out, whereas run_ms_per_frame is still written, as -1.
  if (line.before.ok && line.after.ok && line.sent > 0)
    o.Add("minor_faults_per_frame",
          static_cast<double>(line.after.minorFaults - line.before.minorFaults) / line.sent);
  if (line.wineserver > 0)
    o.Add("wineserver_run_ms_per_frame",
          RunMsPerFrame(line.serverBefore, line.serverAfter, line.sent));
  o.Add("rss_kib", line.after.ok ? line.after.rssKiB : -1L);
  o.Add("rss_anon_kib", line.after.ok ? line.after.rssAnonKiB : -1L);
  return o;
}

Json Versus(const Line& host, const Line& floor) {
  std::vector<double> all, kept, others;
  // Frames past the end of the shorter list have no partner and are left out.
  const size_t n = std::min(host.latencies.size(), floor.latencies.size());
  for (size_t i = 0; i < n; ++i) {
    // Index i has to mean the same frame on both lines, so a frame missing an acknowledgement on
    // either side is skipped, not closed up.
    if (host.latencies[i] == kNoAck || floor.latencies[i] == kNoAck) continue;
    // Positive when the host was slower: 2.5 ms against 2.0 ms gives 0.5.
    const double difference = host.latencies[i] - floor.latencies[i];
    all.push_back(difference);
    (host.kept.count(static_cast<int>(i)) ? kept : others).push_back(difference);
  }
  // Each median covers all frames its own line acknowledged, including those that formed no pair
  // above.
  const double hostMedian = Median(Acknowledged(host));
  const double floorMedian = Median(Acknowledged(floor));
  Json o;
  o.Add("pairs", static_cast<long>(all.size()));
  o.Add("difference_ms", Summarise(all));
  o.Add("difference_kept_ms", Summarise(kept));
  o.Add("difference_not_kept_ms", Summarise(others));
  // 0 in either ratio means that the floor gave nothing to divide by.
  o.Add("median_ratio", floorMedian > 0 ? hostMedian / floorMedian : 0.0);
  o.Add("rate_ratio", Rate(floor) > 0 ? Rate(host) / Rate(floor) : 0.0);
  return o;
}

Json BurstSlices(const Line& line) {
  const std::vector<double> l = Acknowledged(line);
  // With fewer than kBurstSlice acknowledged frames both slices are the whole list. Below twice
  // that number they overlap: of 700 values, the first slice takes 0 to 499 and the last 200 to
  // 699.
  const size_t slice = std::min(kBurstSlice, l.size());
  Json o;
  o.Add("slice", static_cast<long>(slice));
  o.Add("first_median_ms", Median(std::vector<double>(l.begin(), l.begin() + slice)));
  o.Add("last_median_ms", Median(std::vector<double>(l.end() - slice, l.end())));
  return o;
}

// Private memory (heap, stacks) is told from pages of code and files touched
// for the first time: only the first can be a leak.
Json MemoryFigures(const ProcSample& atStart, const Line& host, const ProcSample& atEnd) {
  Json o;
  o.Add("rss_start_kib", atStart.rssKiB);
  o.Add("rss_end_kib", atEnd.rssKiB);
  o.Add("rss_anon_start_kib", atStart.rssAnonKiB);
  o.Add("rss_anon_end_kib", atEnd.rssAnonKiB);
  o.Add("rss_after_warm_up_kib", host.warm.ok ? host.warm.rssKiB : -1L);
  o.Add("flat_from_events", static_cast<long>(kMemoryFlatAfterEvents));
  o.Add("flat_measured", host.flatFrom.ok);
  // The growth figures need this sample as their base, so without it their keys are absent and
  // flat_measured is false.
  if (host.flatFrom.ok) {
    o.Add("rss_flat_from_kib", host.flatFrom.rssKiB);
    // Negative when the memory shrank after that point.
    o.Add("rss_growth_after_flat_from_kib", atEnd.rssKiB - host.flatFrom.rssKiB);
    o.Add("rss_anon_growth_after_flat_from_kib", atEnd.rssAnonKiB - host.flatFrom.rssAnonKiB);
  }
  return o;
}

}  // namespace qxbench
