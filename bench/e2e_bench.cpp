// End-to-end bench: the stand-in host of either flavour with the plug-in,
// beside the bare receive loop of the same flavour (the floor of the receive
// design: the port's reads, pauses and ACK, nothing else). A pty panel per
// line sends event frames one after another, each as soon as the previous
// ACK arrived, in rounds: each round gives each line a block of frames, in a
// shuffled order, so both meet the same machine. Measures the time from a
// frame's last byte to its ACK, the rate, the idle cost of host, bare loop
// and their wineservers, and resident memory, and checks that every frame was
// acknowledged once and every kept event was delivered once (display line,
// event record file, message file, batch start).
//
// A burst (--burst) sends only kept events to the host alone, without a
// break, optionally onto a LOG that already holds many old files.
//
// Prints a summary on stderr and one JSON object on stdout (or --json FILE).
// With --check the exit code is 1 when a frame or an event went astray.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_loop_run.h"
#include "bench/bench_frames.h"
#include "bench/bench_json.h"
#include "bench/delivery_check.h"
#include "bench/proc_stats.h"
#include "bench/start_timing_run.h"
#include "tests/e2e/harness.h"
#include "tools/panel/panel_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
using qxbench::Json;
using qxbench::Median;
using qxbench::Stats;
using qxbench::Summarise;
using qxpanel::Bytes;

// The protocol's own time per frame: the read that waits for a byte after
// the frame's last one (the port's time-out) and the pause before the ACK.
constexpr double kReadTimeOutMs = 10.0;
constexpr double kAckPauseMs = 20.0;
constexpr double kFloorMs = kReadTimeOutMs + kAckPauseMs;
// Memory is also compared from this frame on: the first events load what the
// process keeps from then on (under Wine: what process creation needs).
constexpr int kWarmUpFrames = 100;
// Memory is to stay flat from this many kept events on.
constexpr size_t kMemoryFlatAfterEvents = 1000;
// A burst's first and last this many events are compared.
constexpr size_t kBurstSlice = 500;
// Batch starts timed per round beside the host's and the bare loop's blocks.
constexpr int kStartsPerRound = 20;
// The blocks of a round.
constexpr int kProductBlock = 0, kReferenceBlock = 1, kStartsBlock = 2;

struct Options {
  std::string flavour = "native";
  std::string bin;
  int frames = 1000;
  std::string delivery = "msg";  // msg: message files; ini: message profiles
  int protocol = 1;
  int baud = 0;  // pace the panel's bytes like a line at this rate; 0: as fast as the pty
  int idleSeconds = 0;
  bool noBatch = false;
  bool quick = false;
  bool check = false;
  std::string json;
  std::string label;
  std::string reference;        // the bare loop program; empty: none
  std::string referencePrefix;  // its Wine prefix (win32)
  int rounds = 10;
  unsigned seed = 1;
  bool burst = false;
  int oldFiles = 0;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One line with what is at its far end: the host with the plug-in, or the
// bare loop.
struct Line {
  std::string name;
  std::unique_ptr<qxpanel::PanelPeer> panel;
  pid_t pid = -1;
  bool allKept = false;
  int sent = 0;  // frames so far: the next frame's index
  long frameBytes = 0;
  long unacked = 0;
  // Paced frames in which the panel itself left a gap longer than the read
  // time-out between two bytes (a loaded machine): the far end may take
  // such a frame as two.
  long senderGaps = 0;
  std::set<int> kept;
  std::vector<double> latencies;   // per acknowledged frame, in order
  std::vector<bool> latencyKept;   // per latency: a kept event's frame
  std::vector<Stats> rounds;       // per round
  std::vector<double> roundRates;  // frames/s per round
  double seconds = 0;              // spent sending to this line
  // The host's memory, sampled before the frame that follows the warm-up
  // and once the events after which it is to stay flat were sent.
  bool sampleMemory = false;
  qxbench::ProcSample warm, flatFrom;
};

// Sends the line's next frame (paced at `baud` when set) and waits for its
// ACK; false when none came.
bool Exchange(Line& line, const Options& options) {
  if (line.sampleMemory) {
    if (line.sent == kWarmUpFrames) line.warm = qxbench::SampleProcess(line.pid);
    if (line.kept.size() == kMemoryFlatAfterEvents && !line.flatFrom.ok)
      line.flatFrom = qxbench::SampleProcess(line.pid);
  }
  const int index = line.sent++;
  const qxbench::Kind kind = qxbench::KindOf(index, line.allKept);
  const Bytes frame = qxbench::BuildFrame(index, kind, options.protocol);
  line.frameBytes += static_cast<long>(frame.size());
  if (kind == qxbench::Kind::Kept) line.kept.insert(index);
  const size_t from = line.panel->ReceivedCount();
  if (options.baud > 0) {
    // Byte k is complete on the line (k + 1) byte times after the start.
    const double byteMs = 10000.0 / options.baud;
    const Clock::time_point begin = Clock::now();
    for (size_t k = 0; k < frame.size(); ++k) {
      std::this_thread::sleep_until(
          begin + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double, std::milli>(byteMs * (k + 1))));
      line.panel->Send(Bytes{frame[k]});
    }
  } else {
    line.panel->Send(frame);
  }
  const Clock::time_point last = Clock::now();
  if (!line.panel->WaitFor({qxpanel::kAck}, 20000, from)) {
    ++line.unacked;
    return false;
  }
  for (const qxpanel::ReceivedByte& b : line.panel->RecordFrom(from)) {
    if (b.byte == qxpanel::kAck) {
      line.latencies.push_back(Ms(b.at - last));
      line.latencyKept.push_back(kind == qxbench::Kind::Kept);
      break;
    }
  }
  return true;
}

// A block of `count` frames to one line: one round's share.
void SendBlock(Line& line, int count, const Options& options) {
  const size_t first = line.latencies.size();
  const Clock::time_point from = Clock::now();
  for (int i = 0; i < count; ++i) Exchange(line, options);
  const double seconds = Ms(Clock::now() - from) / 1000.0;
  line.seconds += seconds;
  line.rounds.push_back(
      Summarise(std::vector<double>(line.latencies.begin() + first, line.latencies.end())));
  line.roundRates.push_back(seconds > 0 ? count / seconds : 0.0);
}

// Median over rounds of a per-round figure of the host, of the bare loop, of
// their difference and of their ratio.
Json Versus(const std::vector<double>& product, const std::vector<double>& reference) {
  std::vector<double> difference, ratio;
  for (size_t r = 0; r < std::min(product.size(), reference.size()); ++r) {
    difference.push_back(product[r] - reference[r]);
    ratio.push_back(reference[r] > 0 ? product[r] / reference[r] : 0.0);
  }
  Json o;
  o.Add("product", Median(product));
  o.Add("reference", Median(reference));
  o.Add("difference", Median(difference));
  o.Add("ratio", Median(ratio));
  return o;
}

std::vector<double> Column(const std::vector<Stats>& rounds, double Stats::*field) {
  std::vector<double> values;
  for (const Stats& s : rounds) values.push_back(s.*field);
  return values;
}

// The latencies of the frames of kept events (`kept`) or of the others
// (dropped events and no events: acknowledged without a delivery).
std::vector<double> LatenciesOf(const Line& line, bool kept) {
  std::vector<double> values;
  for (size_t i = 0; i < line.latencies.size(); ++i)
    if (line.latencyKept[i] == kept) values.push_back(line.latencies[i]);
  return values;
}

// Old event files, as years of a site leave them in LOG: pairs of record and
// message files, stamps long past. Returns their names.
std::set<std::string> FillOldFiles(const qxe2e::WorkDir& dir, int count) {
  std::set<std::string> names;
  const unsigned first = static_cast<unsigned>(std::time(nullptr)) - 400000000u;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X.%s", first + static_cast<unsigned>(i / 2) * 7,
                  i % 2 ? "MSG" : "ALR");
    std::ofstream(dir.File(std::string("LOG/") + name)) << "8000\nold\n";
    names.insert(name);
  }
  return names;
}

// Run time (schedstat), CPU time (utime + stime) and wake-ups of a process
// between two samples.
Json IdleOf(const qxbench::ProcSample& before, const qxbench::ProcSample& after, double seconds) {
  Json o;
  o.Add("measured", before.ok && after.ok);
  o.Add("run_pct_of_core", 100.0 * (after.runSeconds - before.runSeconds) / seconds);
  o.Add("cpu_pct_of_core", 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds);
  o.Add("wakeups_per_s",
        static_cast<double>(after.voluntarySwitches - before.voluntarySwitches) / seconds);
  return o;
}

// Per thread (by id, the host's first thread first): where the idle time goes.
std::string PerThread(const qxbench::ProcSample& before, const qxbench::ProcSample& after,
                      double seconds) {
  std::string text;
  for (const qxbench::ThreadSample& t : after.perThread) {
    double run = t.runSeconds;
    long switches = t.voluntarySwitches;
    for (const qxbench::ThreadSample& b : before.perThread) {
      if (b.tid == t.tid) {
        run -= b.runSeconds;
        switches -= b.voluntarySwitches;
      }
    }
    char part[96];
    std::snprintf(part, sizeof part, "%s%.3f%%/%.0f", text.empty() ? "" : " ",
                  100.0 * run / seconds, switches / seconds);
    text += part;
  }
  return text;
}

// No traffic at all: host, bare loop and their wineservers side by side.
Json MeasureIdle(const Line& product, const Line* reference, pid_t productServer,
                 pid_t referenceServer, int idleSeconds) {
  const auto sample = [](pid_t pid) { return qxbench::SampleProcess(pid); };
  const qxbench::ProcSample host0 = sample(product.pid), server0 = sample(productServer);
  const qxbench::ProcSample bare0 = sample(reference ? reference->pid : -1);
  const qxbench::ProcSample bareServer0 = sample(referenceServer);
  const Clock::time_point from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const qxbench::ProcSample host1 = sample(product.pid), server1 = sample(productServer);
  const qxbench::ProcSample bare1 = sample(reference ? reference->pid : -1);
  const qxbench::ProcSample bareServer1 = sample(referenceServer);
  const double seconds = Ms(Clock::now() - from) / 1000.0;
  Json idle;
  idle.Add("seconds", seconds);
  idle.Add("host", IdleOf(host0, host1, seconds));
  idle.Add("host_threads", PerThread(host0, host1, seconds));
  if (productServer > 0) idle.Add("host_wineserver", IdleOf(server0, server1, seconds));
  if (reference) {
    idle.Add("reference", IdleOf(bare0, bare1, seconds));
    if (referenceServer > 0)
      idle.Add("reference_wineserver", IdleOf(bareServer0, bareServer1, seconds));
  }
  idle.Add("bytes_from_plugin_during_idle", static_cast<long>(product.panel->ReceivedCount()) -
                                                static_cast<long>(qxpanel::kInitFrame.size()));
  return idle;
}

std::unique_ptr<qxpanel::PanelPeer> OpenPanel() {
  std::string error;
  std::unique_ptr<qxpanel::PanelPeer> panel = qxpanel::PanelPeer::OpenPty(&error);
  if (!panel) std::fprintf(stderr, "bench: no pty: %s\n", error.c_str());
  return panel;
}

int Run(const Options& options) {
  if (options.flavour == "win32") setenv("QX_E2E_FLAVOUR", "win32", 1);
  if (!options.bin.empty()) setenv("QX_E2E_BIN", options.bin.c_str(), 1);
  const bool win32 = qxe2e::IsWin32();

  Line product;
  product.name = "product";
  product.allKept = options.burst;
  product.panel = OpenPanel();
  if (!product.panel) return 2;
  qxe2e::PortMapping port(product.panel->DevicePath());
  qxe2e::WorkDir dir;
  dir.MakeDir("LOG");
  if (!win32) dir.MakeDir("log");  // the traffic log's folder (one with LOG under Win32)
  if (!options.noBatch) qxbench::InstallBatchRecorder(dir);
  const std::set<std::string> oldFiles = FillOldFiles(dir, options.oldFiles);
  // No polls of the plug-in's own (they would add their pause to frames
  // that meet them), the watchdog running but far from its limit.
  dir.WriteProfile("[Config]\nPort=" + port.name() +
                   "\nMode=96,N,8,1\nProtocolTyp=" + std::to_string(options.protocol) +
                   "\nWriteMsgToIni=" + (options.delivery == "ini" ? "1" : "0") +
                   "\nEnqIntervalSec=100000\n[WatchDog]\nWatchDogActive=1\nTimeout=100\n");

  qxe2e::HostRun host(dir);
  host.MapPort(port);
  const Clock::time_point started = Clock::now();
  if (!host.Start()) {
    std::fprintf(stderr, "bench: the host did not start\n");
    return 2;
  }
  // The receiver greets the panel with the initialisation frame.
  if (!product.panel->WaitForInitFrame(60000)) {
    std::fprintf(stderr, "bench: no initialisation frame from the plug-in\n%s",
                 host.Output().c_str());
    return 2;
  }
  const double startMs = Ms(Clock::now() - started);
  product.pid = host.Pid();

  // The bare loop, greeting its panel the same way.
  Line reference;
  reference.name = "bare loop";
  std::unique_ptr<qxbench::BareLoopRun> bare;
  if (!options.reference.empty()) {
    reference.panel = OpenPanel();
    if (!reference.panel) return 2;
    bare = std::make_unique<qxbench::BareLoopRun>(options.reference, options.referencePrefix,
                                                  reference.panel->DevicePath());
    if (!bare->Start() || !reference.panel->WaitForInitFrame(60000)) {
      std::fprintf(stderr, "bench: the bare loop %s did not start\n", options.reference.c_str());
      return 2;
    }
    reference.pid = bare->Pid();
  }
  Line* const ref = bare ? &reference : nullptr;
  std::this_thread::sleep_for(std::chrono::milliseconds(win32 ? 2000 : 1000));
  const qxbench::ProcSample atStart = qxbench::SampleProcess(product.pid);

  Json result;
  result.Add("label", options.label);
  result.Add("flavour", win32 ? "win32" : "native");
  result.Add("delivery_mode", options.delivery);
  result.Add("protocol", options.protocol);
  result.Add("baud", options.baud);
  result.Add("batch", !options.noBatch);
  result.Add("old_files", options.oldFiles);
  result.Add("host_process", qxbench::ProcessName(product.pid));
  if (ref) result.Add("reference_process", qxbench::ProcessName(ref->pid));
  result.Add("start_to_init_frame_ms", startMs);
  result.Add("threads", atStart.threads);
  result.Add("rss_start_kib", atStart.rssKiB);

  if (options.idleSeconds > 0) {
    const pid_t productServer = win32 ? qxbench::WineServerFor(qxe2e::WinePrefix()) : -1;
    const pid_t referenceServer =
        win32 && ref ? qxbench::WineServerFor(options.referencePrefix) : -1;
    result.Add("idle",
               MeasureIdle(product, ref, productServer, referenceServer, options.idleSeconds));
  }

  // The batch start's own time, in the same rounds (not in bursts: they have
  // no bare loop to set it beside).
  std::unique_ptr<qxbench::StartTimer> starts;
  if (ref && !options.burst)
    starts = std::make_unique<qxbench::StartTimer>(dir, win32, !options.noBatch, options.bin);
  std::vector<double> startRounds;  // per round, the median start in ms

  // --- Traffic.
  product.panel->Clear();
  if (ref) ref->panel->Clear();
  const qxbench::ProcSample beforeTraffic = qxbench::SampleProcess(product.pid);
  product.sampleMemory = true;
  const Clock::time_point trafficFrom = Clock::now();
  if (options.burst) {
    SendBlock(product, options.frames, options);
  } else {
    // Rounds: each line a block of frames and, beside the bare loop, a
    // block of batch starts timed on their own, in a shuffled order per round.
    std::mt19937 random(options.seed);
    const int rounds = std::max(1, std::min(options.rounds, options.frames));
    for (int r = 0; r < rounds; ++r) {
      const int count = options.frames / rounds + (r < options.frames % rounds ? 1 : 0);
      std::vector<int> order = {kProductBlock};
      if (ref) order.push_back(kReferenceBlock);
      if (starts) order.push_back(kStartsBlock);
      std::shuffle(order.begin(), order.end(), random);
      for (int block : order) {
        if (block == kStartsBlock)
          startRounds.push_back(starts->Block(kStartsPerRound));
        else
          SendBlock(block == kProductBlock ? product : *ref, count, options);
      }
    }
  }
  const double trafficSeconds = Ms(Clock::now() - trafficFrom) / 1000.0;
  const qxbench::ProcSample afterTraffic = qxbench::SampleProcess(product.pid);
  // Anything the plug-in sent besides one ACK per frame shows here.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long acks = static_cast<long>(product.panel->CountByte(qxpanel::kAck));
  const long otherBytes = static_cast<long>(product.panel->ReceivedCount()) - acks;

  // --- Delivery: wait for the batch starts.
  qxbench::WaitForBatchStarts(dir, options.noBatch ? 0 : product.kept.size(),
                              win32 ? 180000 : 60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(win32 ? 1500 : 300));
  const qxbench::ProcSample afterDelivery = qxbench::SampleProcess(product.pid);
  qxbench::DeliveryCheck check = qxbench::CheckDelivery(
      dir, host, product.kept, options.delivery == "msg", !options.noBatch, oldFiles);

  const Stats latency = Summarise(product.latencies);
  std::vector<double> overheads;
  for (double l : product.latencies) overheads.push_back(l - kFloorMs);
  const double meanFrameBytes =
      product.sent ? static_cast<double>(product.frameBytes) / product.sent : 0.0;
  const double rate = product.seconds > 0 ? product.sent / product.seconds : 0.0;
  const double keptRate = product.seconds > 0 ? product.kept.size() / product.seconds : 0.0;
  // The ideal rate at a baud rate: the frame on the line (10 bits a byte)
  // plus the protocol's floor; the line's ACK byte is not counted.
  const auto ideal = [&](int baud) {
    return 1000.0 / (meanFrameBytes * 10000.0 / baud + kFloorMs);
  };
  // Projected rate at a baud rate for an unpaced run: the frame's air time
  // plus the measured mean cycle on the pty.
  const double cycleMs = rate > 0 ? 1000.0 / rate : 0.0;
  const auto projected = [&](int baud) {
    return 1000.0 / (meanFrameBytes * 10000.0 / baud + cycleMs);
  };

  Json traffic;
  traffic.Add("frames", product.sent);
  traffic.Add("kept_events", static_cast<long>(product.kept.size()));
  traffic.Add("mean_frame_bytes", meanFrameBytes);
  traffic.Add("seconds", product.seconds);
  traffic.Add("wall_seconds", trafficSeconds);
  traffic.Add("frames_per_s", rate);
  traffic.Add("events_per_s", keptRate);
  traffic.Add("latency_ms", latency);
  // Split: the frames that were delivered and the ones acknowledged without.
  traffic.Add("latency_kept_ms", Summarise(LatenciesOf(product, true)));
  traffic.Add("latency_not_kept_ms", Summarise(LatenciesOf(product, false)));
  traffic.Add("floor_ms", kFloorMs);
  traffic.Add("overhead_ms", Summarise(overheads));
  traffic.Add("ideal_frames_per_s_9600", ideal(9600));
  traffic.Add("ideal_frames_per_s_115200", ideal(115200));
  if (options.baud > 0) {
    traffic.Add("ratio_to_ideal", rate / ideal(options.baud));
  } else {
    traffic.Add("ratio_projected_9600", projected(9600) / ideal(9600));
    traffic.Add("ratio_projected_115200", projected(115200) / ideal(115200));
  }
  traffic.Add("host_cpu_ms_per_frame",
              product.sent
                  ? 1000.0 * (afterTraffic.cpuSeconds - beforeTraffic.cpuSeconds) / product.sent
                  : 0.0);
  result.Add("traffic", traffic);

  if (ref) {
    Json r;
    r.Add("frames", ref->sent);
    r.Add("acks", static_cast<long>(ref->panel->CountByte(qxpanel::kAck)));
    r.Add("unacked_frames", ref->unacked);
    r.Add("frames_with_sender_gaps", ref->senderGaps);
    r.Add("other_bytes", static_cast<long>(ref->panel->ReceivedCount()) -
                             static_cast<long>(ref->panel->CountByte(qxpanel::kAck)));
    r.Add("latency_ms", Summarise(ref->latencies));
    r.Add("latency_kept_ms", Summarise(LatenciesOf(*ref, true)));
    r.Add("latency_not_kept_ms", Summarise(LatenciesOf(*ref, false)));
    r.Add("frames_per_s", ref->seconds > 0 ? ref->sent / ref->seconds : 0.0);
    result.Add("reference", r);
    // Per round, then the median over the rounds.
    Json versus;
    versus.Add("rounds", static_cast<long>(product.rounds.size()));
    versus.Add("median",
               Versus(Column(product.rounds, &Stats::median), Column(ref->rounds, &Stats::median)));
    versus.Add("p90",
               Versus(Column(product.rounds, &Stats::p90), Column(ref->rounds, &Stats::p90)));
    versus.Add("p99",
               Versus(Column(product.rounds, &Stats::p99), Column(ref->rounds, &Stats::p99)));
    versus.Add("frames_per_s", Versus(product.roundRates, ref->roundRates));
    // Per round: host - bare loop - batch start, the plug-in's own share.
    if (!startRounds.empty()) {
      const std::vector<double> medians = Column(product.rounds, &Stats::median);
      const std::vector<double> bareMedians = Column(ref->rounds, &Stats::median);
      std::vector<double> own;
      bool timed = true;
      for (size_t i = 0; i < startRounds.size() && i < medians.size(); ++i) {
        if (startRounds[i] < 0) timed = false;
        own.push_back(medians[i] - bareMedians[i] - startRounds[i]);
      }
      Json start;
      start.Add("rounds", static_cast<long>(startRounds.size()));
      start.Add("starts_per_round", kStartsPerRound);
      start.Add("pause_ms", qxbench::StartTimer::kPauseMs);
      start.Add("timed", timed);
      start.Add("median_ms", Median(startRounds));
      start.Add("own_share_ms", timed ? Median(own) : -1.0);
      versus.Add("batch_start_in_rounds", start);
    }
    result.Add("versus_reference", versus);
  }

  if (options.burst) {
    const std::vector<double>& l = product.latencies;
    const size_t slice = std::min(kBurstSlice, l.size());
    const double first = Median(std::vector<double>(l.begin(), l.begin() + slice));
    const double last = Median(std::vector<double>(l.end() - slice, l.end()));
    Json burst;
    burst.Add("events", static_cast<long>(product.kept.size()));
    burst.Add("slice", static_cast<long>(slice));
    burst.Add("first_median_ms", first);
    burst.Add("last_median_ms", last);
    burst.Add("last_to_first", first > 0 ? last / first : 0.0);
    result.Add("burst", burst);
  }

  const qxbench::ProcSample& warm = product.warm;
  const qxbench::ProcSample& afterFlatFrom = product.flatFrom;
  result.Add("rss_after_kib", afterDelivery.rssKiB);
  result.Add("rss_growth_kib", afterDelivery.rssKiB - atStart.rssKiB);
  result.Add("rss_after_warm_up_kib", warm.ok ? warm.rssKiB : -1L);
  result.Add("rss_growth_after_warm_up_kib", warm.ok ? afterDelivery.rssKiB - warm.rssKiB : -1L);
  // Private memory (heap, stacks) against pages of code and files touched for
  // the first time: only the first can be a leak.
  result.Add("rss_anon_growth_kib", afterDelivery.rssAnonKiB - atStart.rssAnonKiB);
  result.Add("rss_file_growth_kib", afterDelivery.rssFileKiB - atStart.rssFileKiB);
  result.Add("rss_anon_growth_after_warm_up_kib",
             warm.ok ? afterDelivery.rssAnonKiB - warm.rssAnonKiB : -1L);
  // From the 1,000th kept event on (bursts long enough only).
  result.Add("rss_after_1000_events_measured", afterFlatFrom.ok);
  if (afterFlatFrom.ok) {
    result.Add("rss_after_1000_events_kib", afterFlatFrom.rssKiB);
    result.Add("rss_growth_after_1000_events_kib", afterDelivery.rssKiB - afterFlatFrom.rssKiB);
    result.Add("rss_anon_growth_after_1000_events_kib",
               afterDelivery.rssAnonKiB - afterFlatFrom.rssAnonKiB);
  }

  bool ok = acks == product.sent && product.unacked == 0 && otherBytes == 0 && check.ok;
  if (ref)
    ok = ok && ref->unacked == 0 &&
         static_cast<long>(ref->panel->CountByte(qxpanel::kAck)) == ref->sent;
  Json delivery = check.json;
  delivery.Add("acks", acks);
  delivery.Add("unacked_frames", product.unacked);
  delivery.Add("other_bytes_from_plugin", otherBytes);
  delivery.Add("frames_with_sender_gaps", product.senderGaps);
  delivery.Add("all_acknowledged_and_delivered_once", ok);
  result.Add("delivery", delivery);

  host.Stop();
  if (bare) bare->Stop();

  std::fprintf(stderr,
               "bench %s %s/%s%s%s baud %d: %d frames, latency median %.2f p90 %.2f p99 %.2f max "
               "%.2f ms",
               win32 ? "win32" : "native", options.delivery.c_str(),
               options.protocol == 1 ? "type1" : "type2", options.noBatch ? " (no batch file)" : "",
               options.burst ? " burst" : "", options.baud, product.sent, latency.median,
               latency.p90, latency.p99, latency.max);
  if (ref) std::fprintf(stderr, "; bare loop median %.2f ms", Summarise(ref->latencies).median);
  std::fprintf(stderr, ", RSS %ld -> %ld KiB, %s\n", atStart.rssKiB, afterDelivery.rssKiB,
               ok ? "every frame acknowledged, every kept event delivered once"
                  : "FRAMES OR EVENTS WENT ASTRAY");
  if (!check.workDirPresent)
    std::fprintf(stderr, "bench: the work directory %s (or its LOG or calls) vanished\n",
                 dir.path().c_str());
  if (!ok) {
    std::fprintf(stderr, "%s\n", result.Text().c_str());
    // What went astray can only be told from what the run left behind.
    if (check.workDirPresent) {
      dir.Write("host-output.txt", host.Output());
      dir.Keep();
      std::fprintf(stderr, "bench: kept the work directory %s (host output in host-output.txt)\n",
                   dir.path().c_str());
    }
  }

  const std::string text = result.Text() + "\n";
  if (options.json.empty()) {
    std::fputs(text.c_str(), stdout);
  } else {
    std::ofstream(options.json, std::ios::binary | std::ios::trunc) << text;
  }
  return options.check && !ok ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"qx_e2e_bench: end-to-end bench of the plug-in in the stand-in host over a pty"};
  app.add_option("--flavour", options.flavour, "native or win32 (under Wine)")
      ->check(CLI::IsMember({"native", "win32"}));
  app.add_option("--bin", options.bin,
                 "The build's bin folder (default: this build's, or "
                 "the Win32 build's for --flavour win32)");
  app.add_option("--frames", options.frames, "Frames to send (to each line)")
      ->check(CLI::PositiveNumber);
  app.add_option("--delivery", options.delivery, "msg (message files) or ini (message profiles)")
      ->check(CLI::IsMember({"msg", "ini"}));
  app.add_option("--protocol", options.protocol, "Telegram type 1 or 2")
      ->check(CLI::IsMember({1, 2}));
  app.add_option("--baud", options.baud,
                 "Pace the panel's bytes as a line at this rate (10 bits a byte); 0: unpaced");
  app.add_option("--idle-seconds", options.idleSeconds, "Measure the idle host this long first");
  app.add_flag("--no-batch", options.noBatch,
               "No batch file in the work directory (its start fails at once)");
  app.add_option("--reference", options.reference,
                 "The bare loop program (qx_bare_loop, or qx_bare_loop.exe for win32) to run "
                 "beside the host in the same rounds");
  app.add_option("--reference-prefix", options.referencePrefix,
                 "win32: the Wine prefix of the bare loop's own");
  app.add_option("--rounds", options.rounds, "Rounds the frames are spread over")
      ->check(CLI::PositiveNumber);
  app.add_option("--seed", options.seed, "Seed of the rounds' shuffled order");
  app.add_flag("--burst", options.burst,
               "Kept events only, to the host alone, without a break (no bare loop)");
  app.add_option("--old-files", options.oldFiles, "Old event files put into LOG before the start")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--quick", options.quick, "A short run: 60 frames");
  app.add_flag("--check", options.check,
               "Exit 1 unless every frame was acknowledged and every event delivered once");
  app.add_option("--json", options.json, "Write the JSON result here instead of stdout");
  app.add_option("--label", options.label, "A name for this run in the JSON");
  CLI11_PARSE(app, argc, argv);
  if (options.quick && app.count("--frames") == 0) options.frames = 60;
  if (options.bin.empty() && options.flavour == "win32") options.bin = QX_BENCH_WIN32_BIN;
  if (options.bin.empty()) options.bin = QX_BENCH_NATIVE_BIN;
  if (options.burst) options.reference.clear();
  return Run(options);
}
