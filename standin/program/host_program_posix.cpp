// The host program's POSIX parts: dlopen, signals, and the end by _exit.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iostream>

#include "platform/platform.h"
#include "standin/program/config_terminal.h"
#include "standin/program/host_program.h"
#include "standin/program/status_output.h"

namespace qxhost {

const char* const kHostProgramName = "qxhost";
const char* const kDefaultPluginFile = "QXPANELLINK.so";
const char* const kConfigOptionHelp =
    "Run the settings dialog (DllConfig) on the terminal instead of the host: shows the "
    "dialog's fields, reads a new value per field from standard input (an empty line keeps "
    "it), asks Ok or Exit, presses that button and ends (exit 0; 1 when no dialog came up, "
    "e.g. the profile cannot be used). DllInit is not called.";
const char* const kEndHelp = "SIGINT, SIGTERM or Ctrl+C";
const char* const kPortOptionHelp =
    "Open the device DEVICE for the port NAME, e.g. COM2=/dev/pts/3 (repeatable); without one, "
    "COMn is /dev/ttyS<n-1>";
const char* const kSystemDirOptionHelp =
    "Where profiles with a bare file name go (default: the current directory)";

namespace {

int g_endPipe[2] = {-1, -1};
// The signal mask RunUntilEnd waits with: SIGINT and SIGTERM open.
sigset_t g_waitMask;

void OnEndSignal(int) {
  char byte = 1;
  // write may be called in a signal handler. The pipe is non-blocking, so a full one drops the
  // byte instead of hanging; one waiting byte is enough.
  ssize_t ignored = ::write(g_endPipe[1], &byte, 1);
  (void)ignored;
}

}  // namespace

void PreparePlatform(const HostOptions& options) {
  std::string dir = options.systemDir;
  if (dir.empty()) {
    char cwd[PATH_MAX];
    dir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  }
  qx::SetProfileSystemDirectory(dir.c_str());
  if (::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Only the main thread takes them, in RunUntilEnd: every thread started
  // later (the plug-in's, the pipe's) inherits the block. A signal taken by
  // a thread that never returns to the sanitizers' runtime could otherwise
  // wait there unhandled. Started programs get an empty mask of their own.
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ends, &g_waitMask);
  sigdelset(&g_waitMask, SIGINT);
  sigdelset(&g_waitMask, SIGTERM);
}

bool LoadPlugin(const std::string& file, PluginEntries* entries, std::string* error) {
  // A bare name means the file in the current directory, not a library search.
  std::string path = file.find('/') == std::string::npos ? "./" + file : file;
  void* module = ::dlopen(path.c_str(), RTLD_NOW);
  if (!module) {
    const char* reason = ::dlerror();
    *error = reason ? reason : "unknown error";
    return false;
  }
  entries->init = reinterpret_cast<DllInitFn>(::dlsym(module, "DllInit"));
  entries->loop = reinterpret_cast<DllLoopFn>(::dlsym(module, "DllLoop"));
  entries->config = reinterpret_cast<DllConfigFn>(::dlsym(module, "DllConfig"));
  if (!entries->init) {
    *error = "it exports no DllInit";
    return false;
  }
  // The file the loader mapped, as a full path.
  link_map* map = nullptr;
  const char* loaded = ::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map ? map->l_name : "";
  char full[PATH_MAX];
  entries->file = ::realpath(loaded, full) ? full : path;
  return true;
}

bool RunConfigFirst(const PluginEntries& entries, int* exitCode) {
  *exitCode = RunTerminalConfig(entries.config, std::cin, std::cout);
  return true;
}

void RunUntilEnd(const HostOptions& options, const PluginEntries&) {
  using Clock = std::chrono::steady_clock;
  bool limited = options.seconds > 0;
  Clock::time_point end =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(options.seconds * 1000));
  for (;;) {
    timespec wait{};
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return;
      wait.tv_sec = static_cast<time_t>(left.count() / 1000);
      wait.tv_nsec = static_cast<long>(left.count() % 1000) * 1000000L;
    }
    pollfd p{g_endPipe[0], POLLIN, 0};
    int ready = ::ppoll(&p, 1, limited ? &wait : nullptr, &g_waitMask);
    if (ready > 0) return;  // SIGINT or SIGTERM
    if (ready < 0 && errno != EINTR) return;
  }
}

void EndProcess(int exitCode) {
  // _exit does not flush the stdio buffers, so this has to come first.
  FlushOutputForEnd();
  ::_exit(exitCode);
}

}  // namespace qxhost
