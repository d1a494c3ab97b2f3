// Processes on POSIX: the command line is split as Windows splits it, the
// program found (current directory first, then PATH) and spawned in a session
// of its own. A process "handle" is a heap record of the child; closing it
// before the child was waited for hands the child to the reaper
// (child_reaper_posix.cpp), one thread for all such children.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/child_reaper_posix.h"
#include "platform/command_line.h"
#include "platform/process.h"

extern char** environ;

namespace qx {

namespace {

constexpr uint32_t kRecordMagic = 0x51585052;  // "QXPR"

struct ChildRecord {
  uint32_t magic;
  pid_t pid;
  bool reaped;          // waited for: exitCode is final
  bool terminated;      // TerminateProcess sent the kill
  uint32_t exitCode;    // valid once reaped
  uint32_t killedCode;  // what TerminateProcess asked for
};

// Stands for the first thread, which POSIX processes have no handle for.
unsigned char g_threadMarker;

ChildRecord* RecordOf(void* handle) {
  if (!handle || handle == &g_threadMarker) return nullptr;
  ChildRecord* record = static_cast<ChildRecord*>(handle);
  return record->magic == kRecordMagic ? record : nullptr;
}

bool IsExecutableFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// The program to run for `name`: a name with a '/' as it is, otherwise the
// current directory's file of that name, otherwise the first in PATH.
bool FindProgram(const char* name, char* out, size_t outSize) {
  if (!name[0]) return false;
  size_t nameLength = std::strlen(name);
  const bool hasFolder = std::strchr(name, '/') != nullptr;
  if (hasFolder || IsExecutableFile(name)) {  // a bare name found here is checked already
    if (nameLength >= outSize) return false;
    std::memcpy(out, name, nameLength + 1);
    return !hasFolder || IsExecutableFile(out);
  }
  const char* path = std::getenv("PATH");
  if (!path) path = "/usr/local/bin:/usr/bin:/bin";
  while (*path) {
    const char* end = std::strchr(path, ':');
    size_t dirLength = end ? static_cast<size_t>(end - path) : std::strlen(path);
    if (dirLength == 0) {  // an empty entry is the current directory, already tried
    } else if (dirLength + 1 + nameLength < outSize) {
      std::memcpy(out, path, dirLength);
      out[dirLength] = '/';
      std::memcpy(out + dirLength + 1, name, nameLength + 1);
      if (IsExecutableFile(out)) return true;
    }
    if (!end) break;
    path = end + 1;
  }
  return false;
}

uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

// Spawns program with argv in its own session, every signal at its default
// and unblocked, and no descriptor of ours beyond 0-2 (those go to /dev/null
// for a new console). Returns the pid, or -1.
pid_t Spawn(const char* program, char** argv, bool newConsole) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  bool ok = true;
  if (newConsole) {
    ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
  }
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  ok = ok && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
       posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
       posix_spawnattr_setflags(
           &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  if (ok && posix_spawn(&pid, program, &actions, &attr, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

int StartProcess(const char* commandLine, int /*showMinimized*/, int newConsole,
                 ProcessInfo* info) {
  if (!info) return 0;
  *info = ProcessInfo{};
  int argc = 0;
  char** argv = SplitCommandLine(commandLine, &argc);
  if (!argv) return 0;
  char program[PATH_MAX];
  ChildRecord* record = nullptr;
  pid_t pid = -1;
  if (FindProgram(argv[0], program, sizeof program)) {
    record = new (std::nothrow) ChildRecord{kRecordMagic, 0, false, false, 0, 0};
    if (record) pid = Spawn(program, argv, newConsole != 0);
  }
  std::free(argv);
  if (pid <= 0) {
    delete record;
    return 0;
  }
  record->pid = pid;
  info->processHandle = record;
  info->threadHandle = &g_threadMarker;
  info->processId = static_cast<uint32_t>(pid);
  info->threadId = static_cast<uint32_t>(pid);
  return 1;
}

int GetProcessExitCode(void* processHandle, uint32_t* exitCode) {
  ChildRecord* record = RecordOf(processHandle);
  if (!record || !exitCode) return 0;
  if (!record->reaped) {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(record->pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
      *exitCode = kStillActive;
      return 1;
    }
    if (got < 0) return 0;  // waited for elsewhere: the code is lost
    record->reaped = true;
    record->exitCode = ExitCodeOf(status);
    if (record->terminated && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      record->exitCode = record->killedCode;
  }
  *exitCode = record->exitCode;
  return 1;
}

int TerminateProcess(void* processHandle, uint32_t exitCode) {
  ChildRecord* record = RecordOf(processHandle);
  if (!record || record->reaped) return 0;
  // The child leads its own process group: end everything it started too.
  if (kill(-record->pid, SIGKILL) != 0 && kill(record->pid, SIGKILL) != 0) return 0;
  record->terminated = true;
  record->killedCode = exitCode;
  return 1;
}

void CloseProcessHandle(void* handle) {
  ChildRecord* record = RecordOf(handle);
  if (!record) return;
  if (!record->reaped) {
    int status;
    pid_t got;
    do {
      got = waitpid(record->pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) HandToReaper(record->pid);
  }
  record->magic = 0;
  delete record;
}

}  // namespace qx
