// Reading /proc for the benchmarks' idle and memory figures.
#include "bench/proc_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qxbench {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The value of a "Name:   value" line of a status file, -1 when absent.
long StatusValue(const std::string& status, const char* name) {
  const std::string key = std::string("\n") + name + ":";
  size_t at = ("\n" + status).find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + key.size() - 1, nullptr, 10);
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Fields of /proc/PID/stat after the command name (which may hold blanks):
// field 3 (state) is index 0.
std::vector<std::string> StatFields(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

}  // namespace

ProcSample SampleProcess(pid_t pid) {
  ProcSample sample;
  const std::string base = "/proc/" + std::to_string(pid);
  const std::vector<std::string> fields = StatFields(pid);
  if (fields.size() < 13) return sample;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  sample.cpuSeconds = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / tick;
  sample.minorFaults = std::atol(fields[7].c_str());
  const std::string status = ReadText(base + "/status");
  sample.rssKiB = StatusValue(status, "VmRSS");
  sample.rssAnonKiB = StatusValue(status, "RssAnon");
  sample.rssFileKiB = StatusValue(status, "RssFile");
  for (const std::string& task : Entries(base + "/task")) {
    const std::string taskStatus = ReadText(base + "/task/" + task + "/status");
    sample.voluntarySwitches += std::max(0L, StatusValue(taskStatus, "voluntary_ctxt_switches"));
    sample.involuntarySwitches +=
        std::max(0L, StatusValue(taskStatus, "nonvoluntary_ctxt_switches"));
    const std::string schedstat = ReadText(base + "/task/" + task + "/schedstat");
    ThreadSample thread;
    thread.tid = std::atol(task.c_str());
    thread.runSeconds = std::atof(schedstat.c_str()) / 1e9;
    thread.voluntarySwitches = std::max(0L, StatusValue(taskStatus, "voluntary_ctxt_switches"));
    sample.runSeconds += thread.runSeconds;
    sample.perThread.push_back(thread);
    ++sample.threads;
  }
  sample.ok = true;
  return sample;
}

std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> children;
  const std::string self = std::to_string(getpid());
  for (const std::string& name : Entries("/proc")) {
    if (!IsNumber(name)) continue;
    const std::vector<std::string> fields = StatFields(std::atoi(name.c_str()));
    // field 4 (ppid) is index 1; zombies (state Z) have ended.
    if (fields.size() > 1 && fields[1] == self && fields[0] != "Z")
      children.push_back(std::atoi(name.c_str()));
  }
  return children;
}

// A prefix can have more than one server: Wine keeps a server's socket in a
// folder under TMPDIR, so programs started with another TMPDIR start a
// server of their own. The one that serves this process's Wine programs
// works in a folder under this process's TMPDIR.
pid_t WineServerFor(const std::string& prefix) {
  const std::string wanted = "WINEPREFIX=" + prefix;
  const char* tmp = std::getenv("TMPDIR");
  const std::string serverDirs = std::string(tmp && *tmp ? tmp : "/tmp") + "/wine-";
  pid_t other = -1;
  for (const std::string& name : Entries("/proc")) {
    if (!IsNumber(name)) continue;
    char exe[4096];
    const std::string link = "/proc/" + name + "/exe";
    ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = '\0';
    const char* base = std::strrchr(exe, '/');
    // wineserver, or the wineserver32/64 that Debian installs
    if (std::strncmp(base ? base + 1 : exe, "wineserver", 10) != 0) continue;
    const std::string environ = ReadText("/proc/" + name + "/environ");
    bool match = false;
    size_t at = 0;
    while (at < environ.size() && !match) {
      size_t end = environ.find('\0', at);
      if (end == std::string::npos) end = environ.size();
      match = environ.compare(at, end - at, wanted) == 0;
      at = end + 1;
    }
    if (!match) continue;
    char cwd[4096];
    const std::string cwdLink = "/proc/" + name + "/cwd";
    n = readlink(cwdLink.c_str(), cwd, sizeof cwd - 1);
    if (n > 0 && std::string(cwd, static_cast<size_t>(n)).rfind(serverDirs, 0) == 0)
      return std::atoi(name.c_str());
    other = std::atoi(name.c_str());
  }
  return other;
}

std::string ProcessName(pid_t pid) {
  std::string name = ReadText("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

}  // namespace qxbench
