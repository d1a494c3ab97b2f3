// End-to-end harness: host runs, port mappings, work directories.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace qxe2e {

// Starts host and tool processes for end-to-end tests, captures what they print, and gives each
// test its own work directory and COM name. The flavour, native or Win32 under Wine, is read from
// the environment and decides paths, script syntax and command lines. A host run goes from a
// claimed port and collected arguments through a command line to a forked child, whose output a
// reader thread turns into lines that the test polls. That thread shares its buffers with the test
// under a mutex and stops once the process is marked as ended, so each way of ending a run sets
// that mark before joining the thread. A variable that is set but empty counts as unset here and
// takes its fallback.
static std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

Flavour CurrentFlavour() {
  // Just the exact text "win32" selects Wine; another spelling such as "Win32" gives the native
  // flavour.
  return Env("QX_E2E_FLAVOUR", QX_E2E_DEFAULT_FLAVOUR) == "win32" ? Flavour::Win32
                                                                  : Flavour::Native;
}
bool IsWin32() { return CurrentFlavour() == Flavour::Win32; }
std::string BinDir() { return Env("QX_E2E_BIN", QX_E2E_DEFAULT_BIN); }
std::string SourceDir() { return Env("QX_SOURCE_DIR", QX_SOURCE_DIR); }
std::string WinePrefix() { return Env("QX_WINEPREFIX", QX_E2E_DEFAULT_WINEPREFIX); }

void SleepBriefly() { usleep(5000); }

static void PrepareWinePrefix() {
  // Tests may ask for the prefix from several threads and many times; the script runs once per
  // process and later callers wait for that run to finish.
  static std::once_flag once;
  std::call_once(once, [] {
    std::string command = "'" + SourceDir() + "/cmake/wine-prefix.sh' '" + WinePrefix() +
                          "' </dev/null >/dev/null 2>&1";
    // A failure is only printed. The run goes on, and whatever depends on the prefix then shows
    // the problem.
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "harness: preparing the Wine prefix failed\n");
  });
}

std::vector<std::string> WineEnvironment() {
  PrepareWinePrefix();
  // Spawn puts these ahead of the inherited environment, so they win over variables of the same
  // name. With debug messages off, the captured output is not mixed with Wine's own diagnostics.
  return {"WINEPREFIX=" + WinePrefix(), "WINEARCH=win32", "WINEDEBUG=-all"};
}

// --- WorkDir -----------------------------------------------------------------

WorkDir::WorkDir() {
  // The process id separates test programs running at the same time, and the counter separates
  // directories within one program. What an earlier process with the same id left behind is
  // removed before use.
  static std::atomic<int> counter{0};
  std::ostringstream name;
  name << "qxe2e-" << getpid() << "-" << counter++;
  fs::path dir = fs::temp_directory_path() / name.str();
  fs::remove_all(dir);
  fs::create_directories(dir);
  path_ = dir.string();
}

WorkDir::~WorkDir() {
  std::error_code ignored;
  // Unlike the settings read through Env, this variable keeps the directory even when its value is
  // empty.
  if (keep_ || std::getenv("QX_KEEP_TEST_DIRS")) {
    std::fprintf(stderr, "harness: kept %s\n", path_.c_str());
    return;
  }
  // The overload with an error code reports a failed removal there instead of throwing, which a
  // destructor must not do.
  fs::remove_all(path_, ignored);
}

std::string WorkDir::File(const std::string& relative) const { return path_ + "/" + relative; }

void WorkDir::MakeDir(const std::string& relative) const { fs::create_directories(File(relative)); }

// Close-on-exec, so a host started meanwhile by another thread does not keep
// the file open for writing (the plug-in could then not run it: ETXTBSY).
void WorkDir::Write(const std::string& relative, const std::string& content) const {
  int fd = open(File(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot write " << File(relative);
    return;
  }
  // write may take less than it was given, so the loop continues from the count already written.
  // An error or a zero count fails the test and ends the loop.
  for (size_t done = 0; done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ADD_FAILURE() << "cannot write " << File(relative);
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

std::string WorkDir::Read(const std::string& relative) const {
  // A missing file reads as empty text, so a caller can poll for content before the file exists.
  // Use Exists to tell a missing file from an empty one.
  std::ifstream in(File(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool WorkDir::Exists(const std::string& relative) const { return fs::exists(File(relative)); }

std::vector<std::string> WorkDir::List(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code ignored;
  // A directory that cannot be opened gives an empty list, not an exception, so tests can poll it
  // before it is made.
  for (const auto& entry : fs::directory_iterator(File(relative), ignored))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes two listings of the same content compare equal.
  std::sort(names.begin(), names.end());
  return names;
}

void WorkDir::InstallArgRecorder(const std::string& name, const std::string& outFile) const {
  if (IsWin32()) {
    // Each call appends one line with all its arguments, so the number of lines is the number of
    // calls. This form names the output relative to the directory the batch runs in, while the
    // shell form uses the full path.
    Write(name, "@echo off\r\necho %*>>" + outFile + "\r\n");
  } else {
    Write(name, "#!/bin/sh\necho \"$*\" >> '" + File(outFile) + "'\n");
    chmod(File(name).c_str(), 0755);
  }
}

void WorkDir::InstallStartMarker(const std::string& name, const std::string& markerDir) const {
  if (IsWin32()) {
    // Each call overwrites a file named after its second argument, without directory and
    // extension. In the shell form "./LOG/0101.ALR" first becomes "0101.ALR" and then "0101.txt".
    // The marker directory must already exist, as neither script creates it.
    Write(name, "@echo off\r\necho %*>" + markerDir + "\\%~n2.txt\r\n");
  } else {
    Write(name, "#!/bin/sh\nn=${2##*/}\necho \"$*\" > '" + File(markerDir) + "'/\"${n%.*}.txt\"\n");
    chmod(File(name).c_str(), 0755);
  }
}

// --- PortMapping ---------------------------------------------------------------

// Claims a COM number no other running test holds: a lock file per number,
// held (flock) for the mapping's lifetime.
static int ClaimComNumber(int* lockFd) {
  // The directory is shared by all test processes of the machine, which is what makes a claim
  // visible to the others.
  std::string dir = fs::temp_directory_path().string() + "/qxe2e-com-locks";
  fs::create_directories(dir);
  for (int n = 10; n < 250; ++n) {
    std::string path = dir + "/com" + std::to_string(n);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // The lock belongs to this one opening of the file, so a second mapping in the same process is
    // refused too. It goes away when the descriptor closes, also when the process crashes; a
    // leftover lock file therefore blocks nothing. Close-on-exec keeps started programs from
    // holding the number longer than the test.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      *lockFd = fd;
      return n;
    }
    // Another mapping has this number; its descriptor is dropped before the next number is tried.
    close(fd);
  }
  return -1;
}

PortMapping::PortMapping(const std::string& device) : device_(device) {
  int number = ClaimComNumber(&lockFd_);
  name_ = "COM" + std::to_string(number);
  if (IsWin32()) {
    WineEnvironment();  // the prefix must exist
    std::string lower = "com" + std::to_string(number);
    // Wine finds a COM port through a link of this lower-case name in the prefix. For COM12 that
    // is "dosdevices/com12".
    link_ = WinePrefix() + "/dosdevices/" + lower;
    Repoint(device);
  }
}

PortMapping::~PortMapping() {
  // The link goes before the lock. In the other order a new test could claim the number and make
  // its own link, which this unlink would then remove.
  if (!link_.empty()) unlink(link_.c_str());
  if (lockFd_ >= 0) close(lockFd_);
}

void PortMapping::Repoint(const std::string& device) {
  device_ = device;
  // Natively there is no link: only the stored device changes, and a host sees it when its command
  // line is next built, not while it runs.
  if (link_.empty()) return;
  std::string temp = link_ + ".new";
  unlink(temp.c_str());
  // Renaming over the old link replaces it in one step, so a host that reopens the port meanwhile
  // finds either the old or the new device, never a missing name.
  if (symlink(device.c_str(), temp.c_str()) == 0) rename(temp.c_str(), link_.c_str());
}

// --- Processes ---------------------------------------------------------------

// A /proc file whole; what could be read when the process ends meanwhile
// (a read then fails with ESRCH, which a file stream's buffer throws).
static std::string ReadProcFile(const fs::path& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

std::vector<RunningProcess> RunningProcesses() {
  std::vector<RunningProcess> processes;
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename();
    // Only the all-digit entries of /proc are processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = ReadProcFile(process.path() / "cmdline");
    // The kernel separates the arguments with null bytes; as spaces they can be printed and
    // searched as one text.
    std::replace(command.begin(), command.end(), '\0', ' ');
    processes.push_back({static_cast<pid_t>(std::stol(pid)), process.path().string(), command});
  }
  return processes;
}

std::string DeviceHolders(const std::string& device) {
  std::error_code error;
  // The links under /proc name the real device, so a symbolic link given as the port has to be
  // resolved before comparing.
  const fs::path target = fs::canonical(device, error);
  if (error) return device + ": " + error.message() + "\n";
  std::string report;
  for (const RunningProcess& process : RunningProcesses()) {
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator(fs::path(process.procDir) / "fd", ignored)) {
      // A process that ends meanwhile, or whose descriptors may not be read, yields no match and
      // is passed over.
      if (fs::read_symlink(fd.path(), ignored) != target) continue;
      report += "pid " + std::to_string(process.pid) + ": " + process.command + "\n";
      // One line per process is enough, however many descriptors it has on the device.
      break;
    }
  }
  return target.string() + " held by:\n" + (report.empty() ? "no process\n" : report);
}

static bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Profile(const std::string& port, const std::string& config,
                    const std::string& watchdog) {
  // The config text must end in a newline if it is not empty, or the watchdog header would be
  // joined to its last line.
  return "[Config]\nPort=" + port + "\nMode=96,N,8,1\n" + config + "[WatchDog]\n" + watchdog;
}

std::string LogName(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char name[64];
  // Day comes before month, and tm_mon counts from 0: 5 March gives "log/QXPANELLINK_0503.LOG".
  std::snprintf(name, sizeof name, "log/QXPANELLINK_%02d%02d.LOG", local.tm_mday, local.tm_mon + 1);
  return name;
}

std::vector<std::string> WithExtension(const std::vector<std::string>& names,
                                       const std::string& ext) {
  std::vector<std::string> out;
  // A name must be longer than the extension, so a file called just ".ALR" is left out. Case
  // matters.
  for (const std::string& n : names)
    if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
      out.push_back(n);
  return out;
}

std::string PluginUnderTest() {
  std::string chosen = Env("QX_E2E_PLUGIN");
  if (!chosen.empty()) return chosen;
  return BinDir() + (IsWin32() ? "/QXPANELLINK.DLL" : "/QXPANELLINK.so");
}

std::string ClaimedAbi() { return Env("QX_E2E_ABI", "GNU"); }

std::string PluginArgument(const WorkDir& dir) {
  if (!IsWin32()) return PluginUnderTest();
  // The host is given a copy inside the work directory. Overwriting lets a second run in the same
  // directory take the file afresh.
  fs::copy_file(PluginUnderTest(), dir.File("QXPANELLINK.DLL"),
                fs::copy_options::overwrite_existing);
  std::string path = "Z:" + dir.File("QXPANELLINK.DLL");
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A Wine path on drive Z: (the root) as the Unix path; others unchanged.
static std::string UnixPath(std::string path) {
  if (path.size() < 2 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':') return path;
  // "Z:\tmp\a.dll" loses its first two characters and becomes "/tmp/a.dll".
  path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Both the wait in CheckLoadedPlugin and the parsing in ExpectLoadedPlugin search for this text,
// so it must match the host's wording exactly, spaces included.
static const char kLoadedLine[] = " loaded the plug-in ";

void ExpectLoadedPlugin(const std::string& output, const std::string& pluginArgument) {
  size_t at = output.find(kLoadedLine);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the host did not name the plug-in it loaded:\n" << output;
    return;
  }
  at += std::strlen(kLoadedLine);
  const std::string line = output.substr(at, output.find('\n', at) - at);
  // The rest of the line reads "<path>: <ABI text>". The colon of a drive letter is followed by a
  // backslash, not a space, so it does not split the path.
  const size_t colon = line.find(": ");  // no path here has one
  const std::string path = line.substr(0, colon);
  const std::string abi = colon == std::string::npos ? "" : line.substr(colon + 2);
  std::error_code error;
  // This compares the files themselves, not their spelling, so a link or another form of the path
  // still matches. A path that does not exist compares as false and fails the test.
  EXPECT_TRUE(fs::equivalent(UnixPath(path), UnixPath(pluginArgument), error))
      << "the host loaded " << path << ", not the file under test " << pluginArgument;
  // Only the beginning is compared; what the host lists after "(imports " may vary.
  EXPECT_TRUE(abi.rfind(ClaimedAbi() + " C++ ABI (imports ", 0) == 0)
      << "the run claims a module in the " << ClaimedAbi() << " C++ ABI; the host loaded " << line;
}

std::string Tool(const std::string& name) {
  std::string path = BinDir() + "/" + name;
  if (IsWin32() && !EndsWith(name, ".exe")) path += ".exe";
  return path;
}

// Forks and execs `argv` in `cwd` with stdout+stderr into a pipe; returns the
// pid and the pipe's reading end.
static pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, bool win32,
                   int* outFd) {
  // Everything the child needs is prepared before fork: only
  // async-signal-safe calls may follow it in a threaded process.
  std::vector<std::string> env;
  // Wine's settings go in first, so that the loop below can drop inherited entries of the same
  // name.
  if (win32) env = WineEnvironment();
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& x) {
      // Comparing up to and including "=" keeps a name such as WINE from matching WINEARCH.
      return x.compare(0, name.size() + 1, name + "=") == 0;
    });
    // DISPLAY is withheld from Wine programs, so they do not reach the desktop of whoever runs the
    // tests through it.
    if (!replaced && !(win32 && name == "DISPLAY")) env.push_back(entry);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must not change from here until the exec.
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int fds[2];
  // Close-on-exec from the start matters because another thread may fork at this moment; a stray
  // copy of the writing end would keep the reader from seeing the end of the output.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // A program must not outlive the test that started it: a host left
    // running reopens its port's device, and a pty's number is soon another
    // test's. (Kept across exec; batches the host starts do not inherit it.)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal will come, so the child checks for
    // itself. Linux ties the signal to the thread that forked: a program started from a thread
    // that ends is killed with that thread.
    if (getppid() != parent) _exit(127);
    // The copies made by dup2 do not carry close-on-exec, so they survive the exec while the
    // pipe's original descriptors do not.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    close_range(3, ~0U, 0);  // nothing of the test process leaks into the child
    // Exit code 126 means the directory could not be entered; 127 means that the program could not
    // be executed or the parent was already gone.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // In its own process group the program is not hit by a Ctrl+C typed at the test's terminal;
    // the harness ends it by signals to its pid.
    setpgid(0, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its writing end, or reading would never reach the end of the output.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  *outFd = fds[0];
  return pid;
}

// A report of a sanitized build in a program's output fails the running
// test: the host ends by _exit and a program may go on after a report, so
// its exit code alone does not show one.
static void FailOnSanitizerReport(const std::string& program, const std::string& output) {
  static const char* const kMarkers[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                         "WARNING: ThreadSanitizer", ": runtime error: "};
  for (const char* marker : kMarkers)
    if (output.find(marker) != std::string::npos) {
      ADD_FAILURE() << program << " reported \"" << marker << "\":\n" << output;
      // One failure per output is enough; further markers would print the same text again.
      return;
    }
}

// Reads `fd` until its end, passing the data on. Once `ended` is set (the
// process is gone) it stops after a short quiet spell even without an end:
// Wine's helper processes may inherit the pipe and keep it open for minutes.
static void DrainOutput(int fd, const std::atomic<bool>& ended,
                        const std::function<void(const char*, size_t)>& onData) {
  char buffer[4096];
  int quietMs = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait is limited to 100 ms so that a change of the ended mark is noticed even when no
    // data comes.
    int ready = poll(&p, 1, 100);
    if (ready > 0) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      onData(buffer, static_cast<size_t>(n));
      quietMs = 0;
      continue;
    }
    if (ready < 0 && errno != EINTR) break;
    // Quiet time counts only once the process is gone, and data sets it back to zero: five empty
    // waits of 100 ms in a row end the loop.
    if (ended.load() && (quietMs += 100) >= 500) break;
  }
  // The descriptor belongs to this function from the call on; callers must not close it.
  close(fd);
}

static int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by a signal follows the shell's convention: SIGKILL, number 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits up to timeoutMs for pid; returns its exit code or -1.
static int WaitPid(pid_t pid, int timeoutMs) {
  // The steady clock keeps the limit right when the system time is changed during a test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return DecodeStatus(status);
    if (done < 0) return -1;
    // A timeout is -2, apart from the -1 of a failed waitpid. The process is then still running
    // and not reaped, so the caller has to go on waiting or kill it.
    if (std::chrono::steady_clock::now() >= deadline) return -2;
    usleep(5000);
  }
}

// Starts `program` (a Win32 one through Wine) with its output into *fd.
static pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, int* fd) {
  // The file name decides, not the flavour; Tool adds the ending in the Win32 flavour.
  bool win32 = EndsWith(program, ".exe");
  std::vector<std::string> argv;
  if (win32) argv.push_back("wine");
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, cwd, win32, fd);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd, std::string* output, int timeoutMs) {
  int fd = -1;
  pid_t pid = SpawnProgram(program, args, cwd, &fd);
  if (pid < 0) return -1;
  std::string text;
  std::atomic<bool> ended{false};
  // The output is drained while the program runs. If it were read only after the exit, a program
  // that fills the pipe would block and never exit.
  std::thread reader(
      [&] { DrainOutput(fd, ended, [&](const char* data, size_t n) { text.append(data, n); }); });
  int code = WaitPid(pid, timeoutMs);
  if (code == -2) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Callers see -1 both for a timeout and for a program that could not be started.
    code = -1;
  }
  ended = true;
  // The reader appends to the text without a lock, so it may be used only after this join.
  reader.join();
  FailOnSanitizerReport(program, text);
  if (output) *output = text;
  return code;
}

// --- HostRun -----------------------------------------------------------------

HostRun::HostRun(const WorkDir& dir) : dir_(dir) {}

HostRun::~HostRun() {
  // Normally the test has stopped the host already. This covers a test that returned early; a
  // thread still joinable at destruction would end the whole test program.
  if (pid_ > 0) Stop();
  ended_ = true;
  if (reader_.joinable()) reader_.join();
  FailOnSanitizerReport("the host", Output());
}

void HostRun::AddArgs(const std::vector<std::string>& args) {
  extraArgs_.insert(extraArgs_.end(), args.begin(), args.end());
}

// Hosts of concurrently running tests each serve their own pipe.
static std::string UniquePipeName() {
  static std::atomic<int> counter{0};
  return "QXE2E_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

std::vector<std::string> HostRun::CommandLine(const std::string& plugin) const {
  std::vector<std::string> argv;
  std::vector<std::string> extra = extraArgs_;
  // A prefix test, so that a pipe name chosen by the test in the form "--pipe=NAME" is kept and no
  // second one is added.
  bool hasPipe = std::any_of(extra.begin(), extra.end(),
                             [](const std::string& a) { return a.rfind("--pipe", 0) == 0; });
  if (!hasPipe) extra.push_back("--pipe=" + UniquePipeName());
  if (IsWin32()) {
    argv = {"wine", BinDir() + "/Viroror.exe"};
  } else {
    argv = {BinDir() + "/qxhost"};
    // Only the native host is told its port here; under Wine the link made by PortMapping does
    // that. Without a mapped port the option is left out.
    if (port_) argv.push_back("--port=" + port_->name() + "=" + port_->device());
    argv.push_back("--system-dir=" + dir_.path());
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The plug-in path comes last, after all options.
  argv.push_back(plugin);
  return argv;
}

bool HostRun::Start() {
  const std::string plugin = PluginArgument(dir_);
  int fd = -1;
  pid_ = Spawn(CommandLine(plugin), dir_.path(), IsWin32(), &fd);
  if (pid_ < 0) return false;
  // The reader has to run before the check below, which looks for its line in what the reader has
  // stored. True from this method means that a process was forked; a failed exec shows later as
  // exit code 127.
  reader_ = std::thread([this, fd] { ReadOutput(fd); });
  CheckLoadedPlugin(plugin);
  return true;
}

// Every run shows that its host took the file under test: a host that ends
// before it names one could not load it, which the test sees by itself.
void HostRun::CheckLoadedPlugin(const std::string& plugin) {
  constexpr int kLoadBoundMs = 60000;
  // The wait also ends when the host does, so a plug-in that fails to load does not cost the full
  // minute.
  WaitUntil([&] { return CountLines(kLoadedLine) > 0 || !Running(); }, kLoadBoundMs);
  if (CountLines(kLoadedLine) == 0 && !Running()) {
    // The process can be gone while its last output is still in the pipe. Only after the join is
    // the count final, hence the second look.
    if (reader_.joinable()) reader_.join();  // all it printed
    if (CountLines(kLoadedLine) == 0) return;
  }
  ExpectLoadedPlugin(Output(), plugin);
}

void HostRun::ReadOutput(int fd) {
  DrainOutput(fd, ended_, [this](const char* data, size_t n) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A read can end in the middle of a line, so the remainder is kept for the next one: "ab\ncd"
    // and then "ef\n" give the lines "ab" and "cdef".
    partial_.append(data, n);
    size_t end;
    while ((end = partial_.find('\n')) != std::string::npos) {
      std::string line = partial_.substr(0, end);
      // Win32 programs end lines with a carriage return too; without it both flavours compare
      // alike.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      partial_.erase(0, end + 1);
    }
  });
  std::lock_guard<std::mutex> guard(mutex_);
  // A last line without a newline would otherwise be lost.
  if (!partial_.empty()) lines_.push_back(partial_);
  partial_.clear();
}

std::vector<std::string> HostRun::Lines() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Callers get a copy, so they can search it while the reader goes on adding lines.
  return lines_;
}

std::string HostRun::Output() {
  std::string all;
  for (const std::string& line : Lines()) all += line + "\n";
  return all;
}

int HostRun::CountLines(const std::string& needle) {
  int count = 0;
  // A line counts once, however often the text occurs in it.
  for (const std::string& line : Lines())
    if (line.find(needle) != std::string::npos) ++count;
  return count;
}

bool HostRun::WaitForLine(const std::string& needle, int timeoutMs) {
  // Lines printed before the call count too. To wait for a repeat, compare CountLines with an
  // earlier count.
  return WaitUntil([&] { return CountLines(needle) > 0; }, timeoutMs);
}

bool HostRun::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    // A process can be reaped only once, so its code is kept here for a later Stop or WaitExit.
    // Clearing the pid keeps those from signalling another process that was given the same number.
    exitCode_ = DecodeStatus(status);
    pid_ = -1;
    // The reader is not joined here, so the last lines may still arrive after this returns false.
    ended_ = true;
    return false;
  }
  return true;
}

int HostRun::WaitExit(int timeoutMs) {
  if (pid_ <= 0) return exitCode_;
  int code = WaitPid(pid_, timeoutMs);
  // The host is still running and its state is unchanged, so waiting again or stopping it remains
  // possible.
  if (code == -2) return -1;
  exitCode_ = code;
  pid_ = -1;
  ended_ = true;
  // After the join the stored output is complete.
  if (reader_.joinable()) reader_.join();
  return exitCode_;
}

int HostRun::Kill() {
  if (pid_ <= 0) return exitCode_;
  kill(pid_, SIGKILL);
  return WaitExit(10000);
}

int HostRun::Stop() {
  if (pid_ <= 0) return exitCode_;
  // The interrupt gives the host up to ten seconds to shut down by itself before it is killed. A
  // repeated call finds no pid and returns the stored code.
  kill(pid_, SIGINT);
  int code = WaitPid(pid_, 10000);
  if (code == -2) {
    kill(pid_, SIGKILL);
    code = WaitPid(pid_, 10000);
    if (code < 0) code = -1;
  }
  exitCode_ = code;
  pid_ = -1;
  ended_ = true;
  if (reader_.joinable()) reader_.join();
  return exitCode_;
}

// --- ToolRun -----------------------------------------------------------------

ToolRun::ToolRun(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd)
    : program_(program) {
  int fd = -1;
  pid_ = SpawnProgram(program, args, cwd, &fd);
  // After a failed start there is neither a process nor a reader, and the output stays empty.
  if (pid_ < 0) return;
  reader_ = std::thread([this, fd] {
    DrainOutput(fd, ended_, [this](const char* data, size_t n) {
      std::lock_guard<std::mutex> guard(mutex_);
      output_.append(data, n);
    });
  });
}

ToolRun::~ToolRun() {
  if (pid_ > 0) {
    // A tool still running here gets no chance to end by itself; tests that need its orderly end
    // call Interrupt first.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ended_ = true;
  if (reader_.joinable()) reader_.join();
  FailOnSanitizerReport(program_, Output());
}

std::string ToolRun::Output() {
  std::lock_guard<std::mutex> guard(mutex_);
  return output_;
}

bool ToolRun::WaitForOutput(const std::string& needle, int count, int timeoutMs) {
  return WaitUntil(
      [&] {
        // The whole output is searched afresh each time, so the text may span lines or arrive in
        // pieces. Matches do not overlap: "aa" is found twice in "aaaa".
        std::string text = Output();
        int found = 0;
        for (size_t at = text.find(needle); at != std::string::npos;
             at = text.find(needle, at + needle.size()))
          ++found;
        return found >= count;
      },
      timeoutMs);
}

int ToolRun::Interrupt(int timeoutMs) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGINT);
  int code = WaitPid(pid_, timeoutMs);
  if (code == -2) return -1;  // still running: the destructor kills it
  pid_ = -1;
  ended_ = true;
  if (reader_.joinable()) reader_.join();
  return code;
}

}  // namespace qxe2e
