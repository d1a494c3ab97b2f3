// Soak: the native stand-in host with the plug-in, fed frames at full speed
// through a pty, several host runs side by side (both telegram types, message
// files and message profiles). The stream mixes kept events, dropped classes,
// frames that are no events, cut-short frames, ENQ, DLE "?", DLE followed by
// other bytes and garbage, drawn from a seed.
//
// Checked per host run: every frame got exactly one ACK and every DLE "?"
// one ENQ; every kept event left exactly one event record file (and message
// file, or its message profile values) with the expected content and exactly
// one batch start with its alarm number; the traffic log holds every frame's
// dump and every ENQ and "?"; the host still runs, raised no watchdog alarm,
// and its memory (VmRSS) and open file handles stayed flat.
//
// Frames are sent with LEN + 1 bytes after LEN, as many as the receiver reads,
// so they need no pause between them; at most kWindow frames are in flight,
// which keeps every frame's bytes in the pty at once. A cut-short frame ends
// only by the receiver's read time-out: the next byte is sent after its ACK.
//
// Environment: QX_SOAK_FRAMES (all runs together, default 2000),
// QX_SOAK_HOSTS (default 4), QX_SOAK_SEED (default 1), QX_SOAK_REPORT (a file
// for the figures).
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini_engine.h"
#include "tests/e2e/harness.h"
#include "tests/soak/stream.h"
#include "tools/panel/panel_peer.h"

namespace {

using qxsoak::Expected;
using qxsoak::Generator;
using qxsoak::Item;
using qxsoak::Lines;
using qxsoak::Profile;
using Clock = std::chrono::steady_clock;

constexpr size_t kWindow = 4;           // frames in flight at most
constexpr int kBoundMs = 60000;         // for every wait on the plug-in
constexpr long kRssSlackKb = 4 * 1024;  // growth allowed after the warm-up
// Under ASan freed memory waits in a quarantine of up to 256 MiB, so VmRSS
// grows by design there; the plain build checks it.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kCheckRss = false;
#else
constexpr bool kCheckRss = true;
#endif
constexpr int kFdSlack = 3;  // files open for a moment (log, event file)

long EnvNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

// --- One host run ------------------------------------------------------------------

struct Sample {
  size_t frames;
  long rssKb;
  int fds;
};

struct Figures {
  int protocol = 0;
  bool messageProfiles = false;
  size_t frames = 0, acks = 0, queries = 0, enqReplies = 0, kept = 0;
  size_t records = 0, messageFiles = 0, batches = 0, loggedFrames = 0, enqsSent = 0;
  double seconds = 0;
  long rssWarmKb = 0, rssEndKb = 0, rssMaxKb = 0;
  int fdsWarm = 0, fdsEnd = 0, fdsMax = 0;
  std::vector<std::string> problems;
};

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int OpenFds(pid_t pid) {
  int count = 0;
  if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent* e = readdir(dir)) count += e->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// Counts the ACKs and ENQs the plug-in sent, reading the record once.
class Replies {
 public:
  explicit Replies(qxpanel::PanelPeer& peer) : peer_(peer) {}
  void Update() {
    for (const qxpanel::ReceivedByte& r : peer_.RecordFrom(seen_)) {
      acks += r.byte == qxpanel::kAck;
      enqs += r.byte == qxpanel::kEnq;
      ++seen_;
    }
  }
  // Waits until `condition` holds, re-reading as bytes come; false after the bound.
  template <typename Condition>
  bool WaitUntil(Condition condition, int timeoutMs = kBoundMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      Update();
      if (condition()) return true;
      if (Clock::now() >= deadline) return false;
      peer_.WaitForBytes(seen_ + 1, 5);
    }
  }
  size_t acks = 0, enqs = 0;

 private:
  qxpanel::PanelPeer& peer_;
  size_t seen_ = 0;
};

std::string TrafficLog(const qxe2e::WorkDir& dir) {
  std::string log;
  for (const std::string& name : dir.List("log")) log += dir.Read("log/" + name);
  return log;
}

size_t LoggedQueries(const qxe2e::WorkDir& dir) {
  const std::vector<std::string> lines = Lines(TrafficLog(dir));
  return std::count(lines.begin(), lines.end(), "?");
}

void CheckOutputs(const qxe2e::WorkDir& dir, const std::vector<Expected>& events, Figures& f) {
  auto problem = [&](const std::string& what) { f.problems.push_back(what); };
  // Event record and message files, as multisets of contents.
  std::multiset<std::string> records, messages, wantRecords, wantMessages;
  for (const Expected& e : events) {
    wantRecords.insert(e.record);
    wantMessages.insert(e.message);
  }
  for (const std::string& name : dir.List("LOG")) {
    const std::string content = dir.Read("LOG/" + name);
    if (name.size() == 12 && name.substr(8) == ".ALR") records.insert(content);
    if (name.size() == 12 && name.substr(8) == ".MSG") messages.insert(content);
  }
  f.records = records.size();
  f.messageFiles = messages.size();
  if (records != wantRecords) problem("the event record files differ from the kept events");
  if (f.messageProfiles) {
    if (!messages.empty()) problem("message files written although message profiles are on");
    std::map<int, std::string> last;  // the value of the last event of each number
    for (const Expected& e : events) last[e.number] = e.compact;
    for (const auto& [number, compact] : last) {
      char value[512];
      const std::string key = std::to_string(number);
      qx::ini::GetString(dir.File("qxamsg.ini").c_str(), "Messages", key.c_str(), "\x01", value,
                         sizeof value);
      if (value != compact) problem("qxamsg.ini holds another text for " + key);
      qx::ini::GetString(dir.File("qxamsg1.ini").c_str(), "Messages", key.c_str(), "\x01", value,
                         sizeof value);
      if (value != compact.substr(0, 14)) problem("qxamsg1.ini holds another text for " + key);
    }
  } else if (messages != wantMessages) {
    problem("the message files differ from the kept events");
  }
  // One batch start per event: its number, and the file it names.
  std::multiset<int> numbers, wantNumbers;
  for (const Expected& e : events) wantNumbers.insert(e.number);
  const std::vector<std::string> batches = Lines(dir.Read("batches.txt"));
  f.batches = batches.size();
  for (const std::string& line : batches) {
    std::istringstream in(line);
    int number = 0;
    std::string path, stamp;
    in >> number >> path >> stamp;
    numbers.insert(number);
    const std::string file = path.size() > 2 ? path.substr(2) : path;  // "./LOG/..." -> "LOG/..."
    const bool shape = f.messageProfiles
                           ? stamp.empty() && file.size() == 16 && file.substr(12) == ".ALR"
                           : file == "LOG/" + stamp + ".MSG" && stamp.size() == 8;
    if (!shape || !dir.Exists(file))
      problem("batch start with an unexpected command line: " + line);
  }
  if (numbers != wantNumbers) problem("the batch starts' alarm numbers differ from the events'");
  // The traffic log: a dump line (ending in a blank) per frame.
  const std::string log = TrafficLog(dir);
  size_t enqLines = 0, queryLines = 0;
  for (const std::string& line : Lines(log)) {
    f.loggedFrames += !line.empty() && line.back() == ' ';
    enqLines += line == "\x05";
    queryLines += line == "?";
  }
  if (f.loggedFrames != f.frames) problem("the traffic log does not dump every frame");
  if (queryLines != f.queries + 1) problem("the traffic log does not show every DLE \"?\"");
  if (enqLines != f.enqsSent) problem("the traffic log does not show every ENQ");
}

Figures SoakOneHost(int index, size_t frames, unsigned seed) {
  Figures f;
  f.protocol = 1 + index % 2;
  f.messageProfiles = (index / 2) % 2 == 1;
  auto problem = [&](const std::string& what) { f.problems.push_back(what); };

  std::string error;
  std::unique_ptr<qxpanel::PanelPeer> peer = qxpanel::PanelPeer::OpenPty(&error);
  if (!peer) {
    problem("no pty: " + error);
    return f;
  }
  qxe2e::PortMapping port(peer->DevicePath());
  qxe2e::WorkDir dir;
  dir.MakeDir("LOG");
  dir.MakeDir("log");
  dir.InstallArgRecorder("QXPANELLINK.BAT", "batches.txt");
  dir.InstallArgRecorder("qxarun.cmd", "alarms.txt");
  dir.WriteProfile(Profile(port.name(), f.protocol, f.messageProfiles));
  qxe2e::HostRun host(dir);
  host.MapPort(port);
  if (!host.Start() || !peer->WaitForInitFrame(kBoundMs)) {
    problem("the host did not greet the panel:\n" + host.Output());
    return f;
  }

  Generator generator(seed * 7919u + static_cast<unsigned>(index), f.protocol, f.messageProfiles);
  Replies replies(*peer);
  std::vector<Expected> events;
  std::vector<Sample> samples;
  const auto start = Clock::now();
  auto lastSample = start - std::chrono::seconds(1);
  while (f.frames < frames) {
    Item item = generator.Next();
    if (item.frame && !replies.WaitUntil([&] { return f.frames - replies.acks < kWindow; })) {
      problem("no ACK came for " + std::to_string(f.frames - replies.acks) + " frames");
      break;
    }
    if (!peer->Send(item.bytes)) {
      problem("writing to the pty failed");
      break;
    }
    f.frames += item.frame;
    f.queries += item.query;
    f.enqsSent += item.enq;
    if (item.kept) events.push_back(item.expected);
    if (item.cut && !replies.WaitUntil([&] { return replies.acks == f.frames; })) {
      problem("a cut-short frame got no ACK");
      break;
    }
    if (Clock::now() - lastSample >= std::chrono::seconds(1)) {
      lastSample = Clock::now();
      samples.push_back({f.frames, RssKb(host.Pid()), OpenFds(host.Pid())});
    }
  }
  f.kept = events.size();

  // Everything answered: all ACKs, then a last DLE "?" whose ENQ comes after
  // every other reply, so nothing is still on its way.
  replies.WaitUntil([&] { return replies.acks >= f.frames; });
  peer->SendDleQuery();
  replies.WaitUntil([&] { return replies.enqs >= f.queries + 1; });
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.acks = replies.acks;
  f.enqReplies = replies.enqs - 1;
  if (f.acks != f.frames)
    problem(std::to_string(f.acks) + " ACKs for " + std::to_string(f.frames) + " frames");
  if (f.enqReplies != f.queries)
    problem(std::to_string(f.enqReplies) + " ENQs for " + std::to_string(f.queries) + " DLE \"?\"");
  qxe2e::WaitUntil([&] { return Lines(dir.Read("batches.txt")).size() >= events.size(); },
                   kBoundMs);
  // The last "?" goes to the traffic log after its ENQ has left.
  qxe2e::WaitUntil([&] { return LoggedQueries(dir) >= f.queries + 1; }, kBoundMs);
  samples.push_back({f.frames, RssKb(host.Pid()), OpenFds(host.Pid())});

  if (!host.Running()) problem("the host ended:\n" + host.Output());
  if (dir.Exists("alarms.txt") || host.CountLines("No WatchDog received") > 0)
    problem("the watchdog raised an alarm although the panel kept sending ENQ");
  CheckOutputs(dir, events, f);

  // Memory and handles: the first sample after a tenth of the frames is the
  // reference; nothing after it may grow beyond the slack.
  size_t warm = 0;
  while (warm + 1 < samples.size() && samples[warm].frames < frames / 10) ++warm;
  f.rssWarmKb = samples[warm].rssKb;
  f.fdsWarm = samples[warm].fds;
  f.rssEndKb = samples.back().rssKb;
  f.fdsEnd = samples.back().fds;
  for (size_t i = warm; i < samples.size(); ++i) {
    f.rssMaxKb = std::max(f.rssMaxKb, samples[i].rssKb);
    f.fdsMax = std::max(f.fdsMax, samples[i].fds);
  }
  if (kCheckRss && f.rssMaxKb - f.rssWarmKb > kRssSlackKb)
    problem("VmRSS grew from " + std::to_string(f.rssWarmKb) + " kB to " +
            std::to_string(f.rssMaxKb) + " kB");
  if (f.fdsMax - f.fdsWarm > kFdSlack)
    problem("open files grew from " + std::to_string(f.fdsWarm) + " to " +
            std::to_string(f.fdsMax));
  host.Stop();
  return f;
}

std::string Table(const std::vector<Figures>& all, unsigned seed) {
  std::ostringstream t;
  char line[512];
  std::snprintf(line, sizeof line,
                "| run | type | delivery | frames | ACKs | DLE \"?\" / ENQ | kept events | event "
                "records | message files | batch starts | logged frames | losses | frames/s | "
                "VmRSS kB (warm/max/end) | files (warm/max/end) |\n");
  t << "seed " << seed << "\n\n"
    << line << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  Figures sum;
  for (size_t i = 0; i < all.size(); ++i) {
    const Figures& f = all[i];
    const long losses = static_cast<long>(f.frames - std::min(f.frames, f.acks)) +
                        static_cast<long>(f.kept - std::min(f.kept, f.records)) +
                        static_cast<long>(f.kept - std::min(f.kept, f.batches));
    std::snprintf(line, sizeof line,
                  "| %zu | %d | %s | %zu | %zu | %zu / %zu | %zu | %zu | %zu | %zu | %zu | %ld | "
                  "%.1f | %ld / %ld / %ld | %d / %d / %d |\n",
                  i + 1, f.protocol, f.messageProfiles ? "profiles" : "message files", f.frames,
                  f.acks, f.queries, f.enqReplies, f.kept, f.records, f.messageFiles, f.batches,
                  f.loggedFrames, losses, f.frames / (f.seconds > 0 ? f.seconds : 1), f.rssWarmKb,
                  f.rssMaxKb, f.rssEndKb, f.fdsWarm, f.fdsMax, f.fdsEnd);
    t << line;
    sum.frames += f.frames, sum.acks += f.acks, sum.queries += f.queries;
    sum.enqReplies += f.enqReplies, sum.kept += f.kept, sum.records += f.records;
    sum.messageFiles += f.messageFiles, sum.batches += f.batches,
        sum.loggedFrames += f.loggedFrames;
    sum.seconds = std::max(sum.seconds, f.seconds);
  }
  std::snprintf(line, sizeof line,
                "| all | | | %zu | %zu | %zu / %zu | %zu | %zu | %zu | %zu | %zu | %ld | | | |\n",
                sum.frames, sum.acks, sum.queries, sum.enqReplies, sum.kept, sum.records,
                sum.messageFiles, sum.batches, sum.loggedFrames,
                static_cast<long>(sum.frames - std::min(sum.frames, sum.acks)) +
                    static_cast<long>(sum.kept - std::min(sum.kept, sum.records)) +
                    static_cast<long>(sum.kept - std::min(sum.kept, sum.batches)));
  t << line << "\nwall time " << static_cast<int>(sum.seconds) << " s\n";
  return t.str();
}

TEST(Soak, EveryFrameIsAckedAndEveryKeptEventDeliveredOnceWithMemoryAndFilesFlat) {
  ASSERT_FALSE(qxe2e::IsWin32()) << "the soak runs against the native host";
  const size_t frames = static_cast<size_t>(EnvNumber("QX_SOAK_FRAMES", 2000));
  const int hosts = static_cast<int>(std::max(1L, EnvNumber("QX_SOAK_HOSTS", 4)));
  const unsigned seed = static_cast<unsigned>(EnvNumber("QX_SOAK_SEED", 1));

  std::vector<Figures> figures(hosts);
  std::vector<std::thread> runs;
  for (int i = 0; i < hosts; ++i)
    runs.emplace_back([&, i] {
      const size_t share = frames / hosts + (static_cast<size_t>(i) < frames % hosts ? 1 : 0);
      figures[i] = SoakOneHost(i, share, seed);
    });
  for (std::thread& run : runs) run.join();

  const std::string table = Table(figures, seed);
  std::printf("%s", table.c_str());
  if (const char* report = std::getenv("QX_SOAK_REPORT")) std::ofstream(report) << table;
  for (int i = 0; i < hosts; ++i)
    for (const std::string& p : figures[i].problems) ADD_FAILURE() << "run " << i + 1 << ": " << p;
}

}  // namespace
