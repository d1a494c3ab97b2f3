// Starts and stops the bare receive loop of either flavour.
#include "bench/bare_loop_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

// Runs one bare receive loop as a child process: a program ending in .exe goes through Wine on a
// mapped COM port, any other directly on the device. Start prepares the arguments and environment,
// spawns the child and keeps its pid. Stop ends it, then drops the mapping; a pid_ of zero or less
// means there is nothing to stop.
extern char** environ;

namespace qxbench {

namespace {

// The size test comes first so that the subtraction cannot wrap. "qx_bare_loop.exe" has 16
// characters, so the comparison starts at 12.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Waits up to `timeoutMs` for the child; true when it has ended.
bool Reaped(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A negative result, as when no such child is left to wait for, also counts as ended.
    if (done == pid || done < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace

BareLoopRun::BareLoopRun(const std::string& program, const std::string& prefix,
                         const std::string& device)
    : program_(program), prefix_(prefix), device_(device), win32_(EndsWith(program, ".exe")) {}

BareLoopRun::~BareLoopRun() { Stop(); }

bool BareLoopRun::Start() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<std::string> argv;
  if (win32_) {
    const std::string ready = "'" + qxe2e::SourceDir() + "/cmake/wine-prefix.sh' '" + prefix_ +
                              "' </dev/null >/dev/null 2>&1";
    if (std::system(ready.c_str()) != 0) return false;
    // The mapping goes into the bare loop's prefix: the harness takes the
    // prefix from the environment when the mapping is made.
    const char* previous = std::getenv("QX_WINEPREFIX");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = previous ? previous : "";
    setenv("QX_WINEPREFIX", prefix_.c_str(), 1);
    port_ = std::make_unique<qxe2e::PortMapping>(device_);
    if (previous)
      setenv("QX_WINEPREFIX", saved.c_str(), 1);
    else
      unsetenv("QX_WINEPREFIX");
    env.push_back("WINEPREFIX=" + prefix_);
    env.push_back("WINEARCH=win32");
    env.push_back("WINEDEBUG=-all");
    argv = {"wine", program_, port_->name()};
  } else {
    argv = {program_, device_};
  }
  // These pointers lead into the strings of argv and env, so neither vector may change until the
  // spawn is done.
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Descriptors from 3 up are closed in the child, so it holds none of the bench's own open files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  const int failed = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // After a failed spawn the pid's value is unspecified, so it is reset before the test below and
  // before Stop can signal it.
  if (failed) pid_ = -1;
  return pid_ > 0;
}

void BareLoopRun::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGINT);
  // SIGINT gets five seconds to work before SIGKILL, which cannot be caught.
  if (!Reaped(pid_, 5000)) {
    kill(pid_, SIGKILL);
    Reaped(pid_, 5000);
  }
  pid_ = -1;
  // Released only after the wait for the child, which uses the port while it runs.
  port_.reset();
}

}  // namespace qxbench
