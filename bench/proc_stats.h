// What the OS accounts for a process: CPU time, context switches over all
// its threads, resident memory. Read from /proc (Linux).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qxbench {

// One thread's share.
struct ThreadSample {
  long tid = 0;
  double runSeconds = 0;  // schedstat run time
  long voluntarySwitches = 0;
};

struct ProcSample {
  bool ok = false;
  double cpuSeconds = 0;       // utime + stime of the whole process (/proc/PID/stat)
  long minorFaults = 0;        // minflt of the whole process: pages mapped or copied
  double runSeconds = 0;       // sum of the threads' run time (schedstat, ns), 0 if unknown
  long voluntarySwitches = 0;  // summed over /proc/PID/task/*/status
  long involuntarySwitches = 0;
  long threads = 0;
  long rssKiB = 0;                      // VmRSS
  long rssAnonKiB = 0;                  // RssAnon: heap, stacks, private data
  long rssFileKiB = 0;                  // RssFile: code and files paged in
  std::vector<ThreadSample> perThread;  // in /proc order
};

ProcSample SampleProcess(pid_t pid);

// Children of this process that are alive (by their parent id).
std::vector<pid_t> ChildProcesses();

// The wineserver that serves `prefix` (found by its executable and its
// WINEPREFIX), or -1.
pid_t WineServerFor(const std::string& prefix);

// The process name (/proc/PID/comm).
std::string ProcessName(pid_t pid);

}  // namespace qxbench
