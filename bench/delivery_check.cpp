// The end-to-end bench's delivery check.
#include "bench/delivery_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace qxbench {

namespace {

constexpr int kAlarmNumber = 8000;  // DefaultAlarmKey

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
  // The first `most` kept events never seen, as their tags.
  std::string MissingTags(const std::set<int>& kept, int most) const {
    std::string tags;
    for (int k : kept) {
      if (seen.count(k)) continue;
      if (most-- <= 0) return tags + " ...";
      char tag[16];
      std::snprintf(tag, sizeof tag, "%sE%07d", tags.empty() ? "" : " ", k);
      tags += tag;
    }
    return tags;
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
  if (t.Missing(kept)) o.Add("missing_events", t.MissingTags(kept, 20));
  o.Add("repeated", t.Repeated());
  o.Add("strays", t.strays);
  o.Add("exact", t.Exact(kept));
  return o;
}

}  // namespace

// A start writes a file of its own, so starts running side by side cannot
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

void WaitForBatchStarts(const qxe2e::WorkDir& dir, size_t count, int timeoutMs) {
  qxe2e::WaitUntil([&] { return dir.List("calls").size() >= count; }, timeoutMs);
}

namespace {

// The recorded batch starts: "<alarm number> <file> <stamp>" a line, the
// file's event being the start's. `argumentsOk`: every line names the
// alarm number and a file that exists.
long TallyCalls(const qxe2e::WorkDir& dir, const std::set<int>& kept, Tally& calls,
                bool& argumentsOk) {
  long total = 0;
  argumentsOk = true;
  for (const std::string& name : dir.List("calls")) {
    for (const std::string& line : LinesOf(dir.Read("calls/" + name))) {
      ++total;
      std::istringstream in(line);
      std::string number, file, stamp;
      in >> number >> file >> stamp;
      std::string relative = file.size() > 2 ? file.substr(2) : "";
      std::replace(relative.begin(), relative.end(), '\\', '/');
      if (number != std::to_string(kAlarmNumber) || relative.empty() || !dir.Exists(relative))
        argumentsOk = false;
      calls.Count(relative.empty() ? std::vector<int>{} : TagsIn(dir.Read(relative)), kept);
    }
  }
  return total;
}

// The host's display lines of events.
Json TallyDisplay(qxe2e::HostRun& host, const std::set<int>& kept, bool& exact) {
  Tally shown;
  long total = 0;
  for (const std::string& line : host.Lines()) {
    if (line.find("Alr:") == std::string::npos) continue;
    ++total;
    shown.Count(TagsIn(line), kept);
  }
  exact = shown.Exact(kept);
  return TallyJson(shown, kept, total);
}

}  // namespace

DeliveryCheck CheckDelivery(const qxe2e::WorkDir& dir, qxe2e::HostRun* host,
                            const std::set<int>& kept, bool messageFiles, bool batch,
                            const std::set<std::string>& oldFiles) {
  DeliveryCheck check;
  // Outputs can only be counted while the work directory is still there.
  check.workDirPresent = dir.Exists("LOG") && (!batch || dir.Exists("calls"));
  bool ok = true;
  if (host) check.json.Add("display_lines", TallyDisplay(*host, kept, ok));
  std::vector<std::string> logFiles;
  for (const std::string& name : dir.List("LOG"))
    if (!oldFiles.count(name)) logFiles.push_back(name);
  Tally records, messages, calls;
  const std::vector<std::string> alr = qxe2e::WithExtension(logFiles, ".ALR");
  const std::vector<std::string> msg = qxe2e::WithExtension(logFiles, ".MSG");
  for (const std::string& name : alr) records.Count(TagsIn(dir.Read("LOG/" + name)), kept);
  for (const std::string& name : msg) messages.Count(TagsIn(dir.Read("LOG/" + name)), kept);
  check.json.Add("event_record_files", TallyJson(records, kept, static_cast<long>(alr.size())));
  if (messageFiles)
    check.json.Add("message_files", TallyJson(messages, kept, static_cast<long>(msg.size())));
  ok = ok && records.Exact(kept) &&
       (messageFiles ? messages.Exact(kept) && msg.size() == kept.size() : msg.empty());
  if (batch) {
    bool argumentsOk = true;
    const long total = TallyCalls(dir, kept, calls, argumentsOk);
    check.json.Add("batch_starts", TallyJson(calls, kept, total));
    check.json.Add("batch_arguments_ok", argumentsOk);
    ok = ok && calls.Exact(kept) && argumentsOk;
  }
  check.json.Add("work_dir_present", check.workDirPresent);
  check.ok = ok;
  return check;
}

}  // namespace qxbench
