// Starts and stops the bare loop of either flavour.
#include "bench/bare_loop_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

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

// Spawns `argv` in `folder` with `env`, its standard input and output on
// /dev/null, in a process group of its own; the pid or -1.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env,
            const std::string& folder) {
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
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

}  // namespace

BareLoopRun::BareLoopRun(const BareLoopSetup& setup, const std::string& device)
    : setup_(setup), device_(device), win32_(EndsWith(setup.program, ".exe")) {
  // It runs in a folder of its own.
  setup_.program = std::filesystem::absolute(setup.program).string();
}

BareLoopRun::~BareLoopRun() { Stop(); }

// The prefix made ready and the pty mapped to a COM port of it.
bool BareLoopRun::PrepareWine() {
  const std::string ready = "'" + qxe2e::SourceDir() + "/cmake/wine-prefix.sh' '" + setup_.prefix +
                            "' </dev/null >/dev/null 2>&1";
  if (std::system(ready.c_str()) != 0) return false;
  // The harness takes the prefix from the environment when the mapping is made.
  const char* previous = std::getenv("QX_WINEPREFIX");
  const std::string saved = previous ? previous : "";
  setenv("QX_WINEPREFIX", setup_.prefix.c_str(), 1);
  port_ = std::make_unique<qxe2e::PortMapping>(device_);
  if (previous)
    setenv("QX_WINEPREFIX", saved.c_str(), 1);
  else
    unsetenv("QX_WINEPREFIX");
  return true;
}

std::vector<std::string> BareLoopRun::Arguments() const {
  std::vector<std::string> argv;
  if (win32_) argv = {"wine"};
  argv.push_back(setup_.program);
  if (!setup_.deliver.empty()) argv.insert(argv.end(), {"--deliver", setup_.deliver});
  argv.push_back(win32_ ? port_->name() : device_);
  return argv;
}

bool BareLoopRun::Start() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  if (win32_) {
    if (!PrepareWine()) return false;
    // First, so that they win over the same names in this environment.
    env.insert(env.begin(), {"WINEPREFIX=" + setup_.prefix, "WINEARCH=win32", "WINEDEBUG=-all"});
  }
  pid_ = Spawn(Arguments(), env, setup_.folder);
  return pid_ > 0;
}

void BareLoopRun::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGINT);
  if (!Reaped(pid_, 5000)) {
    kill(pid_, SIGKILL);
    Reaped(pid_, 5000);
  }
  pid_ = -1;
  port_.reset();
  // The prefix is the floor's own: its server and Wine's services in it
  // would otherwise stay and load the machine.
  if (win32_) {
    // The same environment as the floor's (its TMPDIR holds the server's socket).
    std::vector<std::string> env = {"WINEPREFIX=" + setup_.prefix};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    const pid_t server = Spawn({"wineserver", "-k"}, env, "");
    if (server > 0 && !Reaped(server, 10000)) kill(server, SIGKILL);
  }
}

}  // namespace qxbench
