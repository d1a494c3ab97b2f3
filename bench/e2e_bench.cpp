// End-to-end bench: the stand-in host of either flavour with the plug-in, a
// pty panel that sends event frames one after another, each as soon as the
// previous ACK arrived. Measures the time from a frame's last byte to its
// ACK, the event rate, the host's idle cost and resident memory, and checks
// that every frame was acknowledged once and every kept event was delivered
// once (display line, event record file, message file, batch start).
//
// Prints a summary on stderr and one JSON object on stdout (or --json FILE).
// With --check the exit code is 1 when a frame or an event went astray.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/proc_stats.h"
#include "tests/e2e/harness.h"
#include "tools/panel/panel_peer.h"

namespace {

using qxe2e::WithExtension;

using Clock = std::chrono::steady_clock;
using qxpanel::Bytes;

// The protocol's own time per frame: the read that waits for a byte after
// the frame's last one (the port's time-out) and the pause before the ACK.
constexpr double kReadTimeOutMs = 10.0;
constexpr double kAckPauseMs = 20.0;
constexpr double kFloorMs = kReadTimeOutMs + kAckPauseMs;
constexpr int kAlarmNumber = 8000;  // DefaultAlarmKey
// Memory is also compared from this frame on: the first events load what the
// process keeps from then on (under Wine: what process creation needs).
constexpr int kWarmUpFrames = 100;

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
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What one frame is: a kept event, an event the default drop rules drop
// (class 0x00, quiescent), or a frame that is no event at all.
enum class Kind { Kept, Dropped, NoEvent };

Kind KindOf(int index) {
  if (index % 10 == 9) return Kind::Dropped;
  if (index % 20 == 4) return Kind::NoEvent;
  return Kind::Kept;
}

// "E0000042": nine characters, the first text field of event 42.
std::string Tag(int index) {
  char text[16];
  std::snprintf(text, sizeof text, "E%07d", index);
  return text;
}

Bytes BuildFrame(int index, int protocol) {
  const Kind kind = KindOf(index);
  if (kind == Kind::NoEvent) {
    // The frame shape with 0x12 at offset 9: acknowledged, nothing else.
    Bytes body(70, 0x20);
    body[2] = 0x03;  // offset 4
    body[7] = 0x12;  // offset 9
    return qxpanel::Frame(body);
  }
  const uint8_t eventClass = kind == Kind::Dropped ? 0x00 : 0x01;
  if (protocol == 2) {
    qxpanel::Type2Event event;
    event.eventClass = eventClass;
    event.address = {0x00, 0x00, 0x01, 0x23, 0xBB, 0x07};
    event.sectionA = "Hall 3, north stairs";
    event.sectionB1 = Tag(index);
    event.sectionB2 = "SMOKE";
    return qxpanel::EventTelegram(event);
  }
  qxpanel::Type1Event event;
  event.eventClass = eventClass;
  event.group = 0x12;
  event.text1 = Tag(index);
  event.text2 = "JKLMNOPQR";
  event.text3 = "STUVWXYZ0";
  return qxpanel::EventTelegram(event);
}

// --- Results -------------------------------------------------------------------

struct Stats {
  double median = 0, p90 = 0, p99 = 0, max = 0, mean = 0;
};

Stats Summarise(std::vector<double> values) {
  Stats s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    size_t i = static_cast<size_t>(std::ceil(q * values.size())) - 1;
    return values[std::min(i, values.size() - 1)];
  };
  s.median = at(0.5);
  s.p90 = at(0.9);
  s.p99 = at(0.99);
  s.max = values.back();
  double sum = 0;
  for (double v : values) sum += v;
  s.mean = sum / values.size();
  return s;
}

// A flat JSON object, written in insertion order.
class Json {
 public:
  void Add(const std::string& key, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    Raw(key, std::isfinite(value) ? text : "null");
  }
  void Add(const std::string& key, long value) { Raw(key, std::to_string(value)); }
  void Add(const std::string& key, int value) { Raw(key, std::to_string(value)); }
  void Add(const std::string& key, bool value) { Raw(key, value ? "true" : "false"); }
  void Add(const std::string& key, const std::string& value) { Raw(key, Quote(value)); }
  void Add(const std::string& key, const char* value) { Raw(key, Quote(value)); }
  void Add(const std::string& key, const Stats& s) {
    Json o;
    o.Add("median", s.median);
    o.Add("p90", s.p90);
    o.Add("p99", s.p99);
    o.Add("max", s.max);
    o.Add("mean", s.mean);
    Raw(key, o.Text());
  }
  void Add(const std::string& key, const Json& object) { Raw(key, object.Text()); }
  std::string Text() const { return "{" + body_ + "}"; }

 private:
  static std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      if (static_cast<unsigned char>(c) < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        out += esc;
        continue;
      }
      out += c;
    }
    return out + "\"";
  }
  void Raw(const std::string& key, const std::string& value) {
    if (!body_.empty()) body_ += ", ";
    body_ += Quote(key) + ": " + value;
  }
  std::string body_;
};

// --- The work directory ----------------------------------------------------------

// The event numbers whose tag a text holds (each found anywhere in it, each
// number once).
std::vector<int> TagsIn(const std::string& text) {
  std::vector<int> found;
  for (size_t at = text.find('E'); at != std::string::npos; at = text.find('E', at + 1)) {
    if (at + 8 > text.size()) break;
    const std::string digits = text.substr(at + 1, 7);
    if (digits.find_first_not_of("0123456789") == std::string::npos)
      found.push_back(std::atoi(digits.c_str()));
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// The recording batch file: one file per start under calls/, named after
// the file the start names (its stamp), each line the arguments. A start
// writes a file of its own, so starts running side by side cannot
// overwrite each other's lines (Wine's cmd appends by seeking to the end).
void InstallBatchRecorder(const qxe2e::WorkDir& dir) {
  dir.MakeDir("calls");
  if (qxe2e::IsWin32()) {
    dir.Write("QXPANELLINK.BAT", "@echo off\r\necho %*>>calls\\%~n2.txt\r\n");
  } else {
    dir.Write("QXPANELLINK.BAT", "#!/bin/sh\nf=${2##*/}\necho \"$*\" >> \"calls/${f%.*}.txt\"\n");
    chmod(dir.File("QXPANELLINK.BAT").c_str(), 0755);
  }
}

std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\n'))
    line.pop_back();
  return line;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(Trimmed(line));
  return lines;
}

// Counts, per kept event, how often it shows up in one kind of output, and
// what showed up that should not have.
struct Tally {
  std::map<int, int> seen;
  long strays = 0;  // outputs of no kept event, or unreadable
  void Count(const std::vector<int>& tags, const std::set<int>& kept) {
    if (tags.size() != 1 || !kept.count(tags[0])) {
      ++strays;
      return;
    }
    ++seen[tags[0]];
  }
  // Every kept event exactly once, nothing else.
  bool Exact(const std::set<int>& kept) const {
    if (strays || seen.size() != kept.size()) return false;
    for (const auto& [tag, n] : seen)
      if (n != 1) return false;
    return true;
  }
  long Missing(const std::set<int>& kept) const {
    long missing = 0;
    for (int k : kept)
      if (!seen.count(k)) ++missing;
    return missing;
  }
  long Repeated() const {
    long repeated = 0;
    for (const auto& [tag, n] : seen)
      if (n > 1) repeated += n - 1;
    return repeated;
  }
};

Json TallyJson(const Tally& t, const std::set<int>& kept, long total) {
  Json o;
  o.Add("count", total);
  o.Add("missing", t.Missing(kept));
  o.Add("repeated", t.Repeated());
  o.Add("strays", t.strays);
  o.Add("exact", t.Exact(kept));
  return o;
}

// --- The idle pass alone ---------------------------------------------------------

struct IdleLoopCost {
  double pctOfCore = 0;
  double wakeupsPerSecond = 0;
};

// The receiver's empty pass as bare system calls (poll with the port's 10 ms
// time-out on a silent pty, then a 1 ms pause), run on a thread of its own
// for `seconds`; its run time and wake-ups from the thread's accounting.
IdleLoopCost MeasureIdleLoop(int seconds) {
  IdleLoopCost cost;
  std::thread loop([&] {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    const auto runNs = [] {
      std::ifstream in("/proc/thread-self/schedstat");
      double ns = 0;
      in >> ns;
      return ns;
    };
    const auto switches = [] {
      std::ifstream in("/proc/thread-self/status");
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
      return 0L;
    };
    const double ns0 = runNs();
    const long switches0 = switches();
    const Clock::time_point from = Clock::now();
    while (Clock::now() - from < std::chrono::seconds(seconds)) {
      pollfd p{slave, POLLIN, 0};
      poll(&p, 1, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double elapsed = Ms(Clock::now() - from) / 1000.0;
    cost.pctOfCore = 100.0 * (runNs() - ns0) / 1e9 / elapsed;
    cost.wakeupsPerSecond = (switches() - switches0) / elapsed;
    close(slave);
    close(master);
  });
  loop.join();
  return cost;
}

// --- The run -------------------------------------------------------------------------

int Run(const Options& options) {
  if (options.flavour == "win32") setenv("QX_E2E_FLAVOUR", "win32", 1);
  if (!options.bin.empty()) setenv("QX_E2E_BIN", options.bin.c_str(), 1);
  const bool win32 = qxe2e::IsWin32();

  std::string error;
  std::unique_ptr<qxpanel::PanelPeer> panel = qxpanel::PanelPeer::OpenPty(&error);
  if (!panel) {
    std::fprintf(stderr, "bench: no pty: %s\n", error.c_str());
    return 2;
  }
  qxe2e::PortMapping port(panel->DevicePath());
  qxe2e::WorkDir dir;
  dir.MakeDir("LOG");
  if (!win32) dir.MakeDir("log");  // the traffic log's folder (one with LOG under Win32)
  if (!options.noBatch) InstallBatchRecorder(dir);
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
  if (!panel->WaitForInitFrame(60000)) {
    std::fprintf(stderr, "bench: no initialisation frame from the plug-in\n%s",
                 host.Output().c_str());
    return 2;
  }
  const double startMs = Ms(Clock::now() - started);
  pid_t pid = -1;
  for (pid_t child : qxbench::ChildProcesses()) pid = child;
  std::this_thread::sleep_for(std::chrono::milliseconds(win32 ? 2000 : 1000));
  const qxbench::ProcSample atStart = qxbench::SampleProcess(pid);

  Json result;
  result.Add("label", options.label);
  result.Add("flavour", win32 ? "win32" : "native");
  result.Add("delivery", options.delivery);
  result.Add("protocol", options.protocol);
  result.Add("baud", options.baud);
  result.Add("batch", !options.noBatch);
  result.Add("host_process", qxbench::ProcessName(pid));
  result.Add("start_to_init_frame_ms", startMs);
  result.Add("threads", atStart.threads);
  result.Add("rss_start_kib", atStart.rssKiB);

  // --- Idle: no traffic at all.
  if (options.idleSeconds > 0) {
    const pid_t server = win32 ? qxbench::WineServerFor(qxe2e::WinePrefix()) : -1;
    const qxbench::ProcSample serverBefore = qxbench::SampleProcess(server);
    const qxbench::ProcSample before = qxbench::SampleProcess(pid);
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.idleSeconds));
    const qxbench::ProcSample after = qxbench::SampleProcess(pid);
    const qxbench::ProcSample serverAfter = qxbench::SampleProcess(server);
    const double seconds = Ms(Clock::now() - from) / 1000.0;
    Json idle;
    idle.Add("seconds", seconds);
    idle.Add("cpu_s", after.cpuSeconds - before.cpuSeconds);
    idle.Add("cpu_pct_of_core", 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds);
    idle.Add("run_pct_of_core", 100.0 * (after.runSeconds - before.runSeconds) / seconds);
    idle.Add("wakeups_per_s",
             static_cast<double>(after.voluntarySwitches - before.voluntarySwitches) / seconds);
    idle.Add("involuntary_per_s",
             static_cast<double>(after.involuntarySwitches - before.involuntarySwitches) / seconds);
    if (server > 0 && serverBefore.ok && serverAfter.ok) {
      idle.Add("wineserver_cpu_pct_of_core",
               100.0 * (serverAfter.cpuSeconds - serverBefore.cpuSeconds) / seconds);
      idle.Add("wineserver_wakeups_per_s",
               static_cast<double>(serverAfter.voluntarySwitches - serverBefore.voluntarySwitches) /
                   seconds);
    }
    // Per thread (by id, the host's first thread first): where the idle time goes.
    std::string perThread;
    for (const qxbench::ThreadSample& t : after.perThread) {
      double run = t.runSeconds;
      long switches = t.voluntarySwitches;
      for (const qxbench::ThreadSample& b : before.perThread) {
        if (b.tid == t.tid) {
          run -= b.runSeconds;
          switches -= b.voluntarySwitches;
        }
      }
      char text[96];
      std::snprintf(text, sizeof text, "%s%.3f%%/%.0f", perThread.empty() ? "" : " ",
                    100.0 * run / seconds, switches / seconds);
      perThread += text;
    }
    idle.Add("per_thread_pct_and_wakeups", perThread);
    // What the same idle pass costs without the plug-in or the host: a thread
    // that polls a silent pty for 10 ms and then sleeps 1 ms, for a third of
    // the window (after it, so the two do not meet).
    const IdleLoopCost loop = MeasureIdleLoop(std::max(3, options.idleSeconds / 3));
    idle.Add("bare_loop_pct_of_core", loop.pctOfCore);
    idle.Add("bare_loop_wakeups_per_s", loop.wakeupsPerSecond);
    idle.Add("bytes_from_plugin_during_idle", static_cast<long>(panel->ReceivedCount()) -
                                                  static_cast<long>(qxpanel::kInitFrame.size()));
    result.Add("idle", idle);
  }

  // --- Traffic: frame after frame, each once the previous one has its ACK.
  panel->Clear();
  const qxbench::ProcSample beforeTraffic = qxbench::SampleProcess(pid);
  std::vector<double> latencies;
  std::set<int> kept;
  long unacked = 0;
  long frameBytes = 0;
  const double byteMs = options.baud > 0 ? 10000.0 / options.baud : 0.0;
  qxbench::ProcSample warm;
  const Clock::time_point trafficFrom = Clock::now();
  for (int i = 0; i < options.frames; ++i) {
    if (i == kWarmUpFrames) warm = qxbench::SampleProcess(pid);
    const Bytes frame = BuildFrame(i, options.protocol);
    frameBytes += static_cast<long>(frame.size());
    if (KindOf(i) == Kind::Kept) kept.insert(i);
    const size_t from = panel->ReceivedCount();
    Clock::time_point last;
    if (options.baud > 0) {
      // Byte k is complete on the line (k + 1) byte times after the start.
      const Clock::time_point begin = Clock::now();
      for (size_t k = 0; k < frame.size(); ++k) {
        std::this_thread::sleep_until(
            begin + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double, std::milli>(byteMs * (k + 1))));
        panel->Send(Bytes{frame[k]});
      }
    } else {
      panel->Send(frame);
    }
    last = Clock::now();
    if (!panel->WaitFor({qxpanel::kAck}, 20000, from)) {
      ++unacked;
      continue;
    }
    const std::vector<qxpanel::ReceivedByte> record = panel->Record();
    for (size_t k = from; k < record.size(); ++k) {
      if (record[k].byte == qxpanel::kAck) {
        latencies.push_back(Ms(record[k].at - last));
        break;
      }
    }
  }
  const double trafficSeconds = Ms(Clock::now() - trafficFrom) / 1000.0;
  const qxbench::ProcSample afterTraffic = qxbench::SampleProcess(pid);
  // Anything the plug-in sent besides one ACK per frame shows here.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long acks = static_cast<long>(panel->CountByte(qxpanel::kAck));
  const long otherBytes = static_cast<long>(panel->ReceivedCount()) - acks;

  // --- Delivery: wait for the batch starts (they run on after the ACK).
  const size_t expectedCalls = options.noBatch ? 0 : kept.size();
  qxe2e::WaitUntil([&] { return dir.List("calls").size() >= expectedCalls; },
                   win32 ? 180000 : 60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(win32 ? 1500 : 300));
  const qxbench::ProcSample afterDelivery = qxbench::SampleProcess(pid);

  // Outputs can only be counted while the work directory is still there.
  const bool workDirPresent = dir.Exists("LOG") && (options.noBatch || dir.Exists("calls"));
  const std::vector<std::string> logFiles = dir.List("LOG");
  Tally shown, records, messages, calls;
  long shownTotal = 0;
  for (const std::string& line : host.Lines()) {
    if (line.find("Alr:") == std::string::npos) continue;
    ++shownTotal;
    shown.Count(TagsIn(line), kept);
  }
  const std::vector<std::string> alr = WithExtension(logFiles, ".ALR");
  const std::vector<std::string> msg = WithExtension(logFiles, ".MSG");
  for (const std::string& name : alr) records.Count(TagsIn(dir.Read("LOG/" + name)), kept);
  for (const std::string& name : msg) messages.Count(TagsIn(dir.Read("LOG/" + name)), kept);
  long callTotal = 0;
  bool callArgsOk = true;
  for (const std::string& name : dir.List("calls")) {
    for (const std::string& line : LinesOf(dir.Read("calls/" + name))) {
      ++callTotal;
      // "<alarm number> <file> <stamp>": the file's event is the call's.
      std::istringstream in(line);
      std::string number, file, stamp;
      in >> number >> file >> stamp;
      std::string relative = file.size() > 2 ? file.substr(2) : "";
      std::replace(relative.begin(), relative.end(), '\\', '/');
      if (number != std::to_string(kAlarmNumber) || relative.empty() || !dir.Exists(relative))
        callArgsOk = false;
      calls.Count(relative.empty() ? std::vector<int>{} : TagsIn(dir.Read(relative)), kept);
    }
  }

  const Stats latency = Summarise(latencies);
  std::vector<double> overheads;
  for (double l : latencies) overheads.push_back(l - kFloorMs);
  const Stats overhead = Summarise(overheads);
  const auto slice = [&](size_t from, size_t count) {
    std::vector<double> part;
    for (size_t k = from; k < std::min(latencies.size(), from + count); ++k)
      part.push_back(latencies[k]);
    return Summarise(part).median;
  };
  const double meanFrameBytes =
      options.frames ? static_cast<double>(frameBytes) / options.frames : 0.0;
  const double rate = trafficSeconds > 0 ? options.frames / trafficSeconds : 0.0;
  const double keptRate = trafficSeconds > 0 ? kept.size() / trafficSeconds : 0.0;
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
  traffic.Add("frames", options.frames);
  traffic.Add("kept_events", static_cast<long>(kept.size()));
  traffic.Add("mean_frame_bytes", meanFrameBytes);
  traffic.Add("seconds", trafficSeconds);
  traffic.Add("frames_per_s", rate);
  traffic.Add("events_per_s", keptRate);
  traffic.Add("latency_ms", latency);
  traffic.Add("floor_ms", kFloorMs);
  traffic.Add("overhead_ms", overhead);
  traffic.Add("median_first_1000_ms", slice(0, 1000));
  traffic.Add("median_last_1000_ms",
              slice(latencies.size() > 1000 ? latencies.size() - 1000 : 0, 1000));
  traffic.Add("ideal_frames_per_s_9600", ideal(9600));
  traffic.Add("ideal_frames_per_s_115200", ideal(115200));
  if (options.baud > 0) {
    traffic.Add("ratio_to_ideal", rate / ideal(options.baud));
  } else {
    traffic.Add("ratio_raw_9600", rate / ideal(9600));
    traffic.Add("ratio_raw_115200", rate / ideal(115200));
    traffic.Add("ratio_projected_9600", projected(9600) / ideal(9600));
    traffic.Add("ratio_projected_115200", projected(115200) / ideal(115200));
  }
  traffic.Add("host_cpu_ms_per_frame",
              options.frames
                  ? 1000.0 * (afterTraffic.cpuSeconds - beforeTraffic.cpuSeconds) / options.frames
                  : 0.0);
  result.Add("traffic", traffic);
  result.Add("rss_after_kib", afterDelivery.rssKiB);
  result.Add("rss_growth_kib", afterDelivery.rssKiB - atStart.rssKiB);
  const long rssWarm = warm.ok ? warm.rssKiB : -1L;
  result.Add("rss_after_warm_up_kib", rssWarm);
  result.Add("rss_growth_after_warm_up_kib", rssWarm >= 0 ? afterDelivery.rssKiB - rssWarm : -1L);
  // Private memory (heap, stacks) against pages of code and files touched for
  // the first time: only the first can be a leak.
  result.Add("rss_anon_growth_kib", afterDelivery.rssAnonKiB - atStart.rssAnonKiB);
  result.Add("rss_file_growth_kib", afterDelivery.rssFileKiB - atStart.rssFileKiB);
  result.Add("rss_anon_growth_after_warm_up_kib",
             warm.ok ? afterDelivery.rssAnonKiB - warm.rssAnonKiB : -1L);

  Json delivery;
  delivery.Add("acks", acks);
  delivery.Add("unacked_frames", unacked);
  delivery.Add("other_bytes_from_plugin", otherBytes);
  delivery.Add("display_lines", TallyJson(shown, kept, shownTotal));
  delivery.Add("event_record_files", TallyJson(records, kept, static_cast<long>(alr.size())));
  if (options.delivery == "msg")
    delivery.Add("message_files", TallyJson(messages, kept, static_cast<long>(msg.size())));
  if (!options.noBatch) {
    delivery.Add("batch_starts", TallyJson(calls, kept, callTotal));
    delivery.Add("batch_arguments_ok", callArgsOk);
  }
  bool ok = acks == options.frames && unacked == 0 && otherBytes == 0 && shown.Exact(kept) &&
            records.Exact(kept);
  if (options.delivery == "msg")
    ok = ok && messages.Exact(kept) && msg.size() == kept.size();
  else
    ok = ok && msg.empty();
  if (!options.noBatch) ok = ok && calls.Exact(kept) && callArgsOk;
  delivery.Add("work_dir_present", workDirPresent);
  delivery.Add("all_acknowledged_and_delivered_once", ok);
  result.Add("delivery", delivery);

  host.Stop();

  std::fprintf(stderr,
               "bench %s %s/%s%s baud %d: %d frames in %.1f s (%.1f/s), latency median %.2f p90 "
               "%.2f p99 %.2f max %.2f ms (floor %.0f), RSS %ld -> %ld KiB, %s\n",
               win32 ? "win32" : "native", options.delivery.c_str(),
               options.protocol == 1 ? "type1" : "type2", options.noBatch ? " (no batch file)" : "",
               options.baud, options.frames, trafficSeconds, rate, latency.median, latency.p90,
               latency.p99, latency.max, kFloorMs, atStart.rssKiB, afterDelivery.rssKiB,
               ok ? "every frame acknowledged, every kept event delivered once"
                  : "FRAMES OR EVENTS WENT ASTRAY");
  if (!workDirPresent)
    std::fprintf(stderr, "bench: the work directory %s (or its LOG or calls) vanished\n",
                 dir.path().c_str());
  if (!ok) std::fprintf(stderr, "%s\n", result.Text().c_str());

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
  app.add_option("--frames", options.frames, "Frames to send")->check(CLI::PositiveNumber);
  app.add_option("--delivery", options.delivery, "msg (message files) or ini (message profiles)")
      ->check(CLI::IsMember({"msg", "ini"}));
  app.add_option("--protocol", options.protocol, "Telegram type 1 or 2")
      ->check(CLI::IsMember({1, 2}));
  app.add_option("--baud", options.baud,
                 "Pace the panel's bytes as a line at this rate (10 bits a byte); 0: unpaced");
  app.add_option("--idle-seconds", options.idleSeconds, "Measure the idle host this long first");
  app.add_flag("--no-batch", options.noBatch,
               "No batch file in the work directory (its start fails at once)");
  app.add_flag("--quick", options.quick, "A short run: 60 frames");
  app.add_flag("--check", options.check,
               "Exit 1 unless every frame was acknowledged and every event delivered once");
  app.add_option("--json", options.json, "Write the JSON result here instead of stdout");
  app.add_option("--label", options.label, "A name for this run in the JSON");
  CLI11_PARSE(app, argc, argv);
  if (options.quick && app.count("--frames") == 0) options.frames = 60;
  if (options.bin.empty() && options.flavour == "win32") options.bin = QX_BENCH_WIN32_BIN;
  if (options.bin.empty()) options.bin = QX_BENCH_NATIVE_BIN;
  return Run(options);
}
