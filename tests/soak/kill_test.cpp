// The soak's kill phase: the stand-in host with the plug-in (either flavour)
// is killed with SIGKILL at random moments during bursts of event frames and
// started again, on a fresh pty each time (bytes still on the old line are
// gone, as on a real line whose far end went down). The panel side does what
// a panel does: it sends again every frame that got no ACK, oldest first,
// and never one that got its ACK.
//
// Checked at the end, when every event has got its ACK: each event has its
// event record file, its message file (or, with message profiles, the last
// event of each alarm number its values in the three profiles), its frame's
// dump in the traffic log and its batch start (the batch leaves a marker
// naming the event's file, whose content names the event). An event sent
// once has each of these exactly once. An event sent again because a kill
// took its ACK may have them once per sending: the panel cannot know that
// the first try was complete, so that is allowed and counted. Files that
// belong to no event (a cut or mixed record) fail the run; empty ones (a
// kill between creating a file and writing it) and traffic-log entries a
// kill cut are counted and may each number no more than the kills. With
// message profiles, the last event of each alarm number must have its values
// there: a kill must not cut a profile and take the values of events
// acknowledged long before.
//
// Some starts begin from the site's profile as it was before the first start
// (without the integer keys that start writes back) and are killed while the
// host writes them back: the profile must keep every key the site had.
//
// Each frame carries a tag ("K" and eight digits) in its first text, so every
// file, marker and dump line names its event.
//
// Environment: QX_SOAK_KILLS (kills per host run, default 40),
// QX_SOAK_KILL_HOSTS (host runs side by side, default 4 natively: both
// telegram types with message files and with profiles; 3 under Wine: both
// types with message files and type 1 with profiles, the only run there
// that writes them, as they all land in the prefix), QX_SOAK_SEED
// (default: drawn and printed), QX_SOAK_REPORT (a file the figures are
// appended to).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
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

// The command lines of the processes whose working directory is `dir`, by
// process id (under Wine every Windows program is a process of its own).
std::map<pid_t, std::string> ProgramsIn(const qxe2e::WorkDir& dir) {
  std::map<pid_t, std::string> programs;
  std::error_code error;
  const std::filesystem::path home = std::filesystem::canonical(dir.path(), error);
  for (const qxe2e::RunningProcess& process : qxe2e::RunningProcesses()) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(std::filesystem::path(process.procDir) / "cwd", ignored) ==
        home)
      programs[process.pid] = process.command;
  }
  return programs;
}

// The batch starts in `dir` that have not left their marker: the stamp of
// ".\LOG\<stamp>.ALR|MSG" in the command line names it (started/<stamp>.txt).
std::set<pid_t> UnmarkedStarts(const qxe2e::WorkDir& dir) {
  std::set<pid_t> starts;
  for (const auto& [pid, command] : ProgramsIn(dir)) {
    if (command.find("QXPANELLINK.BAT") == std::string::npos) continue;
    const size_t at = command.find("\\LOG\\");
    if (at == std::string::npos || at + 13 > command.size()) continue;
    if (!dir.Exists("started/" + command.substr(at + 5, 8) + ".txt")) starts.insert(pid);
  }
  return starts;
}

// Seconds since process `pid` started, or -1 when it is gone.
double AgeSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = fields.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream rest(fields.substr(end + 2));
  std::string field;
  for (int i = 3; i < 22 && rest >> field;) ++i;  // to field 22, the start time
  unsigned long long started = 0;
  if (!(rest >> started)) return -1;
  std::ifstream uptime("/proc/uptime");
  double now = 0;
  uptime >> now;
  return now - static_cast<double>(started) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Under Wine, as under Windows, a kill inside CreateProcess can leave the
// new process behind without ever running it. Such a start had not
// returned, so its event had no ACK and was sent again. Once every start in
// `dir` without its marker is kUnstartedAfterSeconds old, those still
// without one are ended and counted: left, they pile up in the prefix over
// runs. (An acknowledged event's start among them still fails the check,
// which has been made before: its marker is missing.)
constexpr double kUnstartedAfterSeconds = 5;

size_t EndUnstartedStarts(const qxe2e::WorkDir& dir, int boundMs) {
  qxe2e::WaitUntil(
      [&] {
        for (pid_t pid : UnmarkedStarts(dir)) {
          const double age = AgeSeconds(pid);
          if (age >= 0 && age < kUnstartedAfterSeconds) return false;
        }
        return true;
      },
      boundMs);
  size_t ended = 0;
  for (pid_t pid : UnmarkedStarts(dir))
    if (AgeSeconds(pid) >= kUnstartedAfterSeconds && kill(pid, SIGKILL) == 0) ++ended;
  return ended;
}

// For the report of a line that stayed open.
std::string ProgramList(const qxe2e::WorkDir& dir) {
  std::string list;
  for (const auto& [pid, command] : ProgramsIn(dir))
    list += std::to_string(pid) + ": " + command + "\n";
  return list;
}

using qxsoak::Bytes;
using qxsoak::Lines;
using Clock = std::chrono::steady_clock;

constexpr size_t kWindow = 4;    // frames in flight at most
constexpr int kBurstMax = 12;    // new frames per host run at most
constexpr int kBoundMs = 60000;  // for every wait on the host

long EnvNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

// One event of the panel: its frame, what it must leave behind, how often
// it went out and whether its ACK came.
struct Event {
  std::string tag;
  qxsoak::Item item;
  int sends = 0;
  bool acked = false;
};

struct KillFigures {
  int protocol = 0;
  bool messageProfiles = false;
  int kills = 0, starts = 0;
  int firstStartKills = 0;  // kills while the start wrote the profile's keys back
  size_t events = 0, acked = 0, sentAgain = 0, twice = 0, complete = 0, emptyFiles = 0;
  size_t cutLogEntries = 0;
  size_t unstartedStarts = 0;  // starts a kill cut inside CreateProcess (Wine)
  double seconds = 0;
  std::vector<std::string> problems;
};

std::string Tag(size_t n) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "K%08zu", n);
  return tag;
}

// The tag in a text, or "" when it holds none.
std::string FindTag(const std::string& text) {
  for (size_t at = text.find('K'); at != std::string::npos; at = text.find('K', at + 1)) {
    if (at + 9 > text.size()) break;
    const std::string candidate = text.substr(at, 9);
    if (std::all_of(candidate.begin() + 1, candidate.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
      return candidate;
  }
  return "";
}

// The traffic log's dump line of a frame read whole: each of its counted
// bytes (LEN + 2 of them) as "%02X ".
std::string DumpLine(const Bytes& frame) {
  std::string line;
  char hex[4];
  for (size_t i = 0; i + 1 < frame.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", frame[i]);
    line += hex;
  }
  return line;
}

std::string WithoutCr(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// What the work directory holds per event tag.
struct Found {
  std::map<std::string, int> records, messages, dumps, markers;
  std::map<std::string, std::string> fileTag;  // "LOG/<name>" -> the tag in its content
  size_t emptyFiles = 0;
  size_t cutEntries = 0;               // traffic-log entries a kill cut, the next one after them
  std::vector<std::string> strangers;  // files and markers that belong to no event
};

Found Survey(const qxe2e::WorkDir& dir, const std::map<std::string, const Event*>& byTag) {
  Found found;
  for (const std::string& name : dir.List("LOG")) {
    const bool record = name.size() == 12 && name.substr(8) == ".ALR";
    const bool message = name.size() == 12 && name.substr(8) == ".MSG";
    if (!record && !message) continue;
    const std::string content = dir.Read("LOG/" + name);
    if (content.empty()) {
      ++found.emptyFiles;
      continue;
    }
    const std::string tag = FindTag(content);
    auto event = byTag.find(tag);
    const qxsoak::Expected* want = event == byTag.end() ? nullptr : &event->second->item.expected;
    if (!want || content != (record ? want->record : want->message)) {
      found.strangers.push_back("LOG/" + name + " holds no event's " +
                                (record ? "record" : "message file") + ": " + content);
      continue;
    }
    ++(record ? found.records : found.messages)[tag];
    found.fileTag["LOG/" + name] = tag;
  }
  std::map<std::string, std::string> dumpTag;
  for (const auto& [tag, event] : byTag) dumpTag[DumpLine(event->item.bytes)] = tag;
  for (const std::string& name : dir.List("log"))
    for (const std::string& raw : Lines(dir.Read("log/" + name))) {
      const std::string line = WithoutCr(raw);
      auto hit = dumpTag.find(line);
      if (hit != dumpTag.end()) {
        ++found.dumps[hit->second];
        continue;
      }
      // A kill can end the host inside an entry's write (the kernel stops a
      // write that spans pages at a page boundary): the next entry then
      // follows the cut one on the same line. Both are told apart here.
      for (size_t at = 3; at < line.size(); at += 3) {
        hit = dumpTag.find(line.substr(at));
        if (hit == dumpTag.end()) continue;
        const std::string cut = line.substr(0, at);
        if (std::any_of(dumpTag.begin(), dumpTag.end(),
                        [&](const auto& dump) { return dump.first.rfind(cut, 0) == 0; })) {
          ++found.dumps[hit->second];
          ++found.cutEntries;
        }
        break;
      }
    }
  // A marker: "<alarm number> <the event's file> <stamp>"; the file names the event.
  for (const std::string& name : dir.List("started")) {
    const std::string content = dir.Read("started/" + name);
    const std::string line = WithoutCr(content.substr(0, content.find('\n')));
    if (line.empty()) continue;  // still being written
    std::istringstream in(line);
    int number = 0;
    std::string path;
    in >> number >> path;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string file = path.rfind("./", 0) == 0 ? path.substr(2) : path;
    auto tag = found.fileTag.find(file);
    if (tag == found.fileTag.end() || byTag.at(tag->second)->item.expected.number != number) {
      found.strangers.push_back("a batch start names no event's file: " + line);
      continue;
    }
    ++found.markers[tag->second];
  }
  return found;
}

// Where the host's profile service puts a bare file name: natively the
// --system-dir the harness gives (the work directory), under Wine the
// prefix's C:\windows, which every host of that prefix shares.
std::string ProfileFolder(const qxe2e::WorkDir& dir) {
  return qxe2e::IsWin32() ? qxe2e::WinePrefix() + "/drive_c/windows" : dir.path();
}

const char* const kProfileFiles[] = {"qxamsg.ini", "qxamsg1.ini", "qxamsg2.ini"};

// A profile change replaces the file whole (natively the engine's new file,
// under Wine the service's change made on a copy), so a kill never cuts one:
// every alarm number holds the values of its last event.
void CheckProfiles(const std::string& folder, const std::vector<Event>& events, KillFigures& f) {
  std::map<int, std::string> last;  // the value of the last event of each number
  for (const Event& e : events) last[e.item.expected.number] = e.item.expected.compact;
  for (const auto& [number, compact] : last) {
    const std::string key = std::to_string(number);
    const std::string values[] = {compact, compact.substr(0, 14),
                                  compact.size() > 15 ? compact.substr(15) : ""};
    for (int i = 0; i < 3; ++i) {
      const char* file = kProfileFiles[i];
      const std::string& want = values[i];
      char raw[512];
      qx::ini::GetString((folder + "/" + file).c_str(), "Messages", key.c_str(), "\x01", raw,
                         sizeof raw);
      const std::string value = raw;
      if (value == want) continue;
      f.problems.push_back(std::string(file) +
                           (value == "\x01" ? " lost the value of " + key
                                            : " holds another text for " + key + ": \"" + value +
                                                  "\" instead of \"" + want + "\""));
    }
  }
}

// When a host run is killed. Every other kill comes at any moment, up to
// kAnyMomentUs after a given frame went out (all frames may be answered by
// then: the kill meets an idle host); the others are aimed at a delivery:
// the receiver pauses kReceiverPauseUs after reading a frame, then delivers
// it and sends its ACK, so a kill that long plus up to a delivery's time after
// an ACK meets the next frame's files, batch start or ACK.
constexpr int kAnyMomentUs = 40000;
constexpr int kReceiverPauseUs = 20000;
struct KillPlan {
  enum Kind { kNone, kAfterFrame, kAfterAck } kind = kNone;
  size_t index = 0;  // the frame (from 0) or the ACK (from 1) of this run it follows
  int delayUs = 0;
};

KillPlan PlanKill(qxsoak::Generator& generator, size_t frames) {
  KillPlan plan;
  // Under Wine a delivery (files, profiles, a process start) takes far longer.
  const int deliveryUs = qxe2e::IsWin32() ? 40000 : 4000;
  if (frames > 1 && generator.Uniform(0, 1) == 1) {
    plan.kind = KillPlan::kAfterAck;
    plan.index = static_cast<size_t>(generator.Uniform(1, static_cast<int>(frames) - 1));
    plan.delayUs = kReceiverPauseUs + generator.Uniform(0, deliveryUs);
  } else {
    plan.kind = KillPlan::kAfterFrame;
    plan.index = static_cast<size_t>(generator.Uniform(0, static_cast<int>(frames) - 1));
    plan.delayUs = generator.Uniform(0, kAnyMomentUs);
  }
  return plan;
}

// Sends the frames of one host run, oldest unacknowledged first, and kills
// the host as planned. Returns the frames sent, in order; false in `ok` when
// the host stopped answering.
std::vector<size_t> SendBurst(qxpanel::PanelPeer& peer, std::vector<Event>& events, size_t first,
                              size_t count, const KillPlan& plan, qxe2e::HostRun& host, bool* ok) {
  std::vector<size_t> sent;
  std::optional<Clock::time_point> killAt;
  auto lastProgress = Clock::now();
  size_t lastAcks = 0;
  *ok = true;
  for (;;) {
    const size_t acks = peer.CountByte(qxpanel::kAck);
    const auto now = Clock::now();
    if (acks != lastAcks) lastAcks = acks, lastProgress = now;
    if (!killAt && plan.kind == KillPlan::kAfterAck && acks >= plan.index)
      killAt = now + std::chrono::microseconds(plan.delayUs);
    if (killAt && now >= *killAt) {
      host.Kill();
      return sent;
    }
    if (sent.size() < count && sent.size() < acks + kWindow) {
      const size_t index = first + sent.size();
      if (!peer.Send(events[index].item.bytes)) {
        *ok = false;
        return sent;
      }
      ++events[index].sends;
      sent.push_back(index);
      if (plan.kind == KillPlan::kAfterFrame && sent.size() - 1 == plan.index)
        killAt = Clock::now() + std::chrono::microseconds(plan.delayUs);
      continue;
    }
    if (plan.kind == KillPlan::kNone && acks >= sent.size() && sent.size() == count) return sent;
    if (now - lastProgress > std::chrono::milliseconds(kBoundMs)) {
      *ok = false;
      return sent;
    }
    if (killAt && *killAt - now < std::chrono::milliseconds(2))
      std::this_thread::yield();  // close to the moment: no coarser wait
    else
      peer.WaitForBytes(peer.ReceivedCount() + 1, 1);
  }
}

// What identifies a file's content on disk, to see the host change it.
struct FileState {
  ino_t inode = 0;
  off_t size = -1;
  long long modifiedNs = 0;
  bool operator==(const FileState& o) const {
    return inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
  }
};

FileState StateOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_size,
          static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

// A host started on the site's profile as it was before the first start and
// killed while it writes the integer keys back (at a random moment after its
// first change of the file): afterwards every key the site had must still
// read as it did.
void KillInTheFirstStart(const qxe2e::WorkDir& dir, const qxe2e::PortMapping& port,
                         const std::string& siteProfile, qxsoak::Generator& generator,
                         KillFigures& f) {
  dir.WriteProfile(siteProfile);
  const std::string path = dir.File("QXPANELLINK.INI");
  const FileState written = StateOf(path);
  // Natively the write-back takes a few milliseconds, under Wine some tens.
  const int delayUs = generator.Uniform(0, qxe2e::IsWin32() ? 40000 : 4000);
  qxe2e::HostRun host(dir);
  host.MapPort(port);
  ++f.starts;
  if (!host.Start()) {
    f.problems.push_back("a first start did not begin");
    return;
  }
  // Looked at closely (not the harness's few milliseconds): the kill is aimed.
  const auto bound = Clock::now() + std::chrono::milliseconds(kBoundMs);
  while (StateOf(path) == written && Clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (StateOf(path) == written)
    f.problems.push_back("a first start wrote nothing back:\n" + host.Output());
  std::this_thread::sleep_for(std::chrono::microseconds(delayUs));  // the moment of the kill
  host.Kill();
  ++f.firstStartKills;

  std::string section;
  for (const std::string& raw : Lines(siteProfile)) {
    const std::string line = WithoutCr(raw);
    if (!line.empty() && line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), want = line.substr(equals + 1);
    char value[128];
    qx::ini::GetString(path.c_str(), section.c_str(), key.c_str(), "\x01", value, sizeof value);
    if (value != want)
      f.problems.push_back(
          "QXPANELLINK.INI " + std::string(std::strcmp(value, "\x01") == 0 ? "lost " : "changed ") +
          "[" + section + "] " + key + "=" + want + " after a kill in the first start (" +
          std::to_string(delayUs) + " us after its first change)");
  }
}

KillFigures KillOneHost(int index, int kills, unsigned seed) {
  KillFigures f;
  f.protocol = 1 + index % 2;
  // Under Wine the profiles of all hosts go to one place: one run writes them.
  f.messageProfiles = qxe2e::IsWin32() ? index == 2 : (index / 2) % 2 == 1;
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
  dir.MakeDir("started");
  dir.InstallStartMarker("QXPANELLINK.BAT", "started");
  dir.InstallArgRecorder("qxarun.cmd", "alarms.txt");
  const std::string siteProfile = qxsoak::Profile(port.name(), f.protocol, f.messageProfiles);
  dir.WriteProfile(siteProfile);
  if (f.messageProfiles)  // those of an earlier run
    for (const char* file : kProfileFiles) std::remove((ProfileFolder(dir) + "/" + file).c_str());

  qxsoak::Generator generator(seed * 7919u + static_cast<unsigned>(index), f.protocol,
                              f.messageProfiles);
  std::vector<Event> events;
  size_t firstUnacked = 0;
  std::unique_ptr<qxe2e::HostRun> host;
  const auto start = Clock::now();
  for (int run = 0; run <= kills; ++run) {
    const bool last = run == kills;
    // Before one run in four a start begins as the site's first did.
    const bool firstStart = !last && generator.Uniform(0, 3) == 0;
    if (firstStart) KillInTheFirstStart(dir, port, siteProfile, generator, f);
    if (run > 0 || firstStart) {
      peer = qxpanel::PanelPeer::OpenPty(&error);
      if (!peer) {
        problem("no pty: " + error);
        break;
      }
      port.Repoint(peer->DevicePath());
    }
    host = std::make_unique<qxe2e::HostRun>(dir);
    host->MapPort(port);
    ++f.starts;
    if (!host->Start() || !peer->WaitForInitFrame(kBoundMs)) {
      problem("start " + std::to_string(f.starts) + ": the host did not greet the panel:\n" +
              host->Output());
      break;
    }
    // The frames still without ACK, then a burst of new ones.
    const int burst = generator.Uniform(1, kBurstMax);
    for (int i = 0; i < burst; ++i) {
      Event e;
      e.tag = Tag(events.size());
      e.item = generator.KeptEvent(e.tag);
      events.push_back(std::move(e));
    }
    const size_t count = events.size() - firstUnacked;
    const KillPlan plan = last ? KillPlan{} : PlanKill(generator, count);
    bool ok = true;
    const std::vector<size_t> sent =
        SendBurst(*peer, events, firstUnacked, count, plan, *host, &ok);
    if (!ok) {
      problem("start " + std::to_string(f.starts) + ": the host stopped answering:\n" +
              host->Output());
      break;
    }
    if (!last) {
      ++f.kills;
      // Every byte the host wrote before it died is read before the ACKs are counted.
      if (!peer->WaitForHangUp(kBoundMs))
        problem("the host's end of the line stayed open; " +
                qxe2e::DeviceHolders(peer->DevicePath()) + "programs in the work directory:\n" +
                ProgramList(dir));
    }
    const size_t acks = peer->CountByte(qxpanel::kAck);
    if (acks > sent.size())
      problem(std::to_string(acks) + " ACKs for " + std::to_string(sent.size()) + " frames");
    for (size_t i = 0; i < std::min(acks, sent.size()); ++i) events[sent[i]].acked = true;
    firstUnacked += std::min(acks, sent.size());
  }
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::map<std::string, const Event*> byTag;
  for (const Event& e : events) byTag[e.tag] = &e;
  auto allStarted = [&](const Found& found) {
    return std::all_of(events.begin(), events.end(),
                       [&](const Event& e) { return !e.acked || found.markers.count(e.tag); });
  };
  // Batches run on by themselves; each leaves its marker in its own time.
  // The last host still runs meanwhile, as an installation's would.
  qxe2e::WaitUntil([&] { return allStarted(Survey(dir, byTag)); }, kBoundMs);
  const Found found = Survey(dir, byTag);
  if (host && !host->Running()) problem("the host ended:\n" + host->Output());
  if (host) host->Stop();
  f.unstartedStarts = EndUnstartedStarts(dir, kBoundMs);

  f.events = events.size();
  f.emptyFiles = found.emptyFiles;
  f.cutLogEntries = found.cutEntries;
  if (found.cutEntries > static_cast<size_t>(f.kills))
    problem(std::to_string(found.cutEntries) + " cut traffic-log entries after " +
            std::to_string(f.kills) + " kills");
  for (const std::string& s : found.strangers) problem(s);
  if (f.messageProfiles && !found.messages.empty())
    problem("message files written although message profiles are on");
  if (found.emptyFiles > static_cast<size_t>(f.kills))
    problem(std::to_string(found.emptyFiles) + " empty event files after " +
            std::to_string(f.kills) + " kills");
  auto times = [](const std::map<std::string, int>& m, const std::string& tag) {
    auto it = m.find(tag);
    return it == m.end() ? 0 : it->second;
  };
  for (const Event& e : events) {
    if (!e.acked) {
      problem(e.tag + " never got its ACK");
      continue;
    }
    ++f.acked;
    f.sentAgain += e.sends > 1;
    struct Part {
      const char* what;
      int n;
    };
    std::vector<Part> parts = {{"event record file", times(found.records, e.tag)},
                               {"traffic-log dump", times(found.dumps, e.tag)},
                               {"batch start", times(found.markers, e.tag)}};
    if (!f.messageProfiles) parts.push_back({"message file", times(found.messages, e.tag)});
    bool complete = true;
    for (const Part& part : parts) {
      if (part.n < 1 || part.n > e.sends) {
        complete = false;
        problem(e.tag + " (acknowledged, sent " + std::to_string(e.sends) + "x) has " +
                std::to_string(part.n) + " " + part.what + "(s)");
      }
    }
    f.complete += complete;
    // Its files twice: a kill came after the first try's delivery began and
    // before its ACK left (a dump twice only shows that the frame was read).
    f.twice += times(found.records, e.tag) > 1;
  }
  if (f.messageProfiles) CheckProfiles(ProfileFolder(dir), events, f);
  return f;
}

std::string Table(const std::vector<KillFigures>& all, unsigned seed) {
  std::ostringstream t;
  char line[512];
  t << "kill phase, " << (qxe2e::IsWin32() ? "Win32 under Wine" : "native") << ", seed " << seed
    << "\n\n| run | type | delivery | kills | of them in a first start | host starts | events | "
       "acknowledged | complete | sent again after a kill | files twice | empty files | "
       "cut log entries | starts that never ran | seconds |\n"
       "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  KillFigures sum;
  for (size_t i = 0; i < all.size(); ++i) {
    const KillFigures& f = all[i];
    std::snprintf(
        line, sizeof line,
        "| %zu | %d | %s | %d | %d | %d | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %.0f |\n",
        i + 1, f.protocol, f.messageProfiles ? "profiles" : "message files",
        f.kills + f.firstStartKills, f.firstStartKills, f.starts, f.events, f.acked, f.complete,
        f.sentAgain, f.twice, f.emptyFiles, f.cutLogEntries, f.unstartedStarts, f.seconds);
    t << line;
    sum.kills += f.kills + f.firstStartKills, sum.firstStartKills += f.firstStartKills;
    sum.starts += f.starts, sum.events += f.events, sum.acked += f.acked;
    sum.complete += f.complete, sum.sentAgain += f.sentAgain, sum.twice += f.twice;
    sum.emptyFiles += f.emptyFiles, sum.cutLogEntries += f.cutLogEntries;
    sum.unstartedStarts += f.unstartedStarts;
    sum.seconds = std::max(sum.seconds, f.seconds);
  }
  std::snprintf(
      line, sizeof line,
      "| all | | | %d | %d | %d | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %.0f |\n",
      sum.kills, sum.firstStartKills, sum.starts, sum.events, sum.acked, sum.complete,
      sum.sentAgain, sum.twice, sum.emptyFiles, sum.cutLogEntries, sum.unstartedStarts,
      sum.seconds);
  t << line;
  return t.str();
}

TEST(SoakKill, EveryAcknowledgedEventIsCompleteAfterKillsAtRandomMoments) {
  const int kills = static_cast<int>(std::max(1L, EnvNumber("QX_SOAK_KILLS", 40)));
  const int hosts =
      static_cast<int>(std::max(1L, EnvNumber("QX_SOAK_KILL_HOSTS", qxe2e::IsWin32() ? 3 : 4)));
  const unsigned seed = static_cast<unsigned>(
      EnvNumber("QX_SOAK_SEED", static_cast<long>(std::random_device{}() >> 1)));
  std::printf("kill phase: seed %u (QX_SOAK_SEED=%u repeats the frames and the kill moments)\n",
              seed, seed);
  std::fflush(stdout);

  std::vector<KillFigures> figures(hosts);
  std::vector<std::thread> runs;
  for (int i = 0; i < hosts; ++i)
    runs.emplace_back([&, i] { figures[i] = KillOneHost(i, kills, seed); });
  for (std::thread& run : runs) run.join();

  const std::string table = Table(figures, seed);
  std::printf("%s", table.c_str());
  if (const char* report = std::getenv("QX_SOAK_REPORT"))
    std::ofstream(report, std::ios::app) << "\n" << table;
  for (int i = 0; i < hosts; ++i)
    for (const std::string& p : figures[i].problems)
      ADD_FAILURE() << "seed " << seed << ", run " << i + 1 << ": " << p;
}

}  // namespace
