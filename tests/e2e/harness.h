// End-to-end harness: runs the stand-in host of either flavour with the
// plug-in in a scratch work directory, with its serial port mapped to a
// device (a pty slave of the panel peer), and captures its status lines.
//
// Flavour and outputs come from the environment (set by CTest):
//   QX_E2E_FLAVOUR  native | win32
//   QX_E2E_BIN      the build's bin/ folder (qxhost + QXPANELLINK.so, or
//                   Viroror.exe + QXPANELLINK.DLL + the Win32 tools)
//   QX_E2E_PLUGIN   optional: another plug-in file to load instead
//   QX_E2E_ABI      the C++ ABI the plug-in under test is built in: GNU
//                   (the default, both builds' own modules) or Microsoft
//   QX_WINEPREFIX   win32: the Wine prefix (created on first use)
//   QX_SOURCE_DIR   the source tree
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qxe2e {

enum class Flavour { Native, Win32 };

Flavour CurrentFlavour();
bool IsWin32();
std::string BinDir();
std::string SourceDir();
std::string WinePrefix();

// Environment for running a Win32 program under Wine (prefix made ready).
std::vector<std::string> WineEnvironment();

// The plug-in file under test: QX_E2E_PLUGIN, else the build's own module.
std::string PluginUnderTest();
// The C++ ABI the run claims for it: "GNU" or "Microsoft".
std::string ClaimedAbi();

// A scratch work directory that is removed afterwards unless
// QX_KEEP_TEST_DIRS is set. Holds the plug-in's relative files.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& relative) const;  // Unix path inside
  void MakeDir(const std::string& relative) const;
  void Write(const std::string& relative, const std::string& content) const;
  std::string Read(const std::string& relative) const;  // "" when missing
  bool Exists(const std::string& relative) const;
  std::vector<std::string> List(const std::string& relative) const;  // sorted names
  // Leaves the directory in place at the end, to look into after a failure.
  void Keep() { keep_ = true; }

  // A profile QXPANELLINK.INI with the given text (use LF; both flavours read it).
  void WriteProfile(const std::string& text) const { Write("QXPANELLINK.INI", text); }

  // Installs an executable command `name` (e.g. "QXPANELLINK.BAT",
  // "qxarun.cmd") that appends one line with its arguments to `outFile`:
  // a shell script natively, a real batch file run by cmd under Wine.
  void InstallArgRecorder(const std::string& name, const std::string& outFile) const;
  // Installs a command `name` that leaves one marker file per start in the
  // folder `markerDir` (which must exist): named like the file given as its
  // second argument without the extension (".\LOG\0000ABCD.MSG" ->
  // "0000ABCD.txt"), holding its arguments. Starts that overlap cannot lose
  // each other's markers, as appends to one file under Wine's cmd can.
  void InstallStartMarker(const std::string& name, const std::string& markerDir) const;

 private:
  std::string path_;
  bool keep_ = false;
};

// A serial port name for the profile ("COM<n>") mapped to a Unix device for
// one host run. Natively passed as --port; under Wine a dosdevices link in
// the prefix. The number is unique among concurrently running tests.
class PortMapping {
 public:
  explicit PortMapping(const std::string& device);
  ~PortMapping();
  PortMapping(const PortMapping&) = delete;
  PortMapping& operator=(const PortMapping&) = delete;

  const std::string& name() const { return name_; }  // "COM12"
  const std::string& device() const { return device_; }
  // Points the same port name at another device (a panel coming back).
  void Repoint(const std::string& device);

 private:
  std::string name_;
  std::string device_;
  std::string link_;  // win32: the dosdevices link
  int lockFd_ = -1;
};

// The PLUGIN argument of a host started in `dir`, as an installation gives
// it. Win32: the file under test copied into `dir`, by its absolute path
// (for a bare name the loader looks in the program's own folder first,
// which holds the build's own module); natively the file's own path.
std::string PluginArgument(const WorkDir& dir);

// Fails the running test unless a host's `output` has its start-up line
// ("Viroror: loaded the plug-in PATH: Microsoft C++ ABI (imports ...)")
// naming the file of `pluginArgument` and the ABI the run claims.
void ExpectLoadedPlugin(const std::string& output, const std::string& pluginArgument);

// One run of the stand-in host with the plug-in.
class HostRun {
 public:
  explicit HostRun(const WorkDir& dir);
  ~HostRun();  // stops a host that still runs
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;

  void MapPort(const PortMapping& port) { port_ = &port; }
  void AddArgs(const std::vector<std::string>& args);

  // Starts the host; false when it could not be spawned. Returns once the
  // host has named the plug-in it loaded (checked by ExpectLoadedPlugin)
  // or has ended.
  bool Start();
  // Waits until a status line contains `needle`; false after the bound.
  bool WaitForLine(const std::string& needle, int timeoutMs = 20000);
  // Number of lines containing `needle` so far.
  int CountLines(const std::string& needle);
  std::vector<std::string> Lines();
  std::string Output();  // everything printed (stdout and stderr), joined
  // Asks the host to end (SIGINT, which both flavours take as Ctrl+C, then
  // SIGKILL after a grace period);
  // returns its exit code, or -1.
  int Stop();
  // Ends the host at once with SIGKILL, as a crash of the host program
  // would: no handler runs, started batches live on. Returns once it is
  // gone (its exit code, 128 + 9), or -1.
  int Kill();
  // Waits for the host to end by itself; returns its exit code or -1.
  int WaitExit(int timeoutMs);
  bool Running();
  // The host's process id while it runs (natively the host itself; under
  // Wine the wine loader), -1 otherwise.
  pid_t Pid() const { return pid_; }

 private:
  void ReadOutput(int fd);
  std::vector<std::string> CommandLine(const std::string& plugin) const;
  void CheckLoadedPlugin(const std::string& plugin);

  const WorkDir& dir_;
  const PortMapping* port_ = nullptr;
  std::vector<std::string> extraArgs_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::thread reader_;
  std::atomic<bool> ended_{false};  // the host process is gone
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::string partial_;
};

// Runs a program to its end with the given arguments in `cwd`, capturing
// its output. Win32 programs of the build (Viroror.exe, qxpipe.exe, ...) are
// run through Wine. Returns the exit code, or -1 when it did not end within
// the bound (it is then killed).
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd, std::string* output, int timeoutMs = 60000);

// A profile with the port, 9600 baud, the given [Config] lines and the
// given [WatchDog] section body.
std::string Profile(const std::string& port, const std::string& config,
                    const std::string& watchdog);

// The day's traffic log of a work directory for a time:
// "log/QXPANELLINK_DDMM.LOG".
std::string LogName(std::time_t when);

// The names that end in `ext` (".ALR"), in their order.
std::vector<std::string> WithExtension(const std::vector<std::string>& names,
                                       const std::string& ext);

// A process of this machine as /proc shows it: its id, its /proc folder and
// its command line (the arguments joined by blanks).
struct RunningProcess {
  pid_t pid;
  std::string procDir;
  std::string command;
};
std::vector<RunningProcess> RunningProcesses();

// For failure messages: every process that has `device` open, one line
// each ("pid 123: qxhost ..."), "no process" when none does. A second
// reader of a panel's pty takes bytes from the host under test.
std::string DeviceHolders(const std::string& device);

// The path of a tool of the build under test: "qxpipe" -> BIN/qxpipe or
// BIN/qxpipe.exe.
std::string Tool(const std::string& name);

// Waits (bounded) until `condition` holds; polls every few milliseconds.
void SleepBriefly();  // a few milliseconds, between polls
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    SleepBriefly();
  }
  return condition();
}

// A tool that runs until Ctrl+C (qxlog --follow), started in the
// background in `cwd` with its output captured as it comes; Win32 tools of
// the build run through Wine. Killed at destruction if it still runs.
class ToolRun {
 public:
  ToolRun(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
  ~ToolRun();
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  bool started() const { return pid_ > 0; }
  std::string Output();  // everything printed so far (stdout and stderr)
  // Waits until the output holds `needle` `count` times; false after the bound.
  bool WaitForOutput(const std::string& needle, int count = 1, int timeoutMs = 20000);
  // Ctrl+C (SIGINT; Wine takes it as Ctrl+C too), then waits for the end;
  // returns the exit code, or -1 when the tool did not end in time.
  int Interrupt(int timeoutMs = 20000);

 private:
  std::string program_;
  pid_t pid_ = -1;
  std::thread reader_;
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::string output_;
};

}  // namespace qxe2e
