// One reaper thread for every child handed over. It sleeps in poll on a pidfd
// per child (readable once that child has ended), at most kWatchedLimit of
// them, so that many long-running batches cannot use up the host's
// descriptors; the children beyond that, and all of them on a kernel without
// pidfds, are looked at every kSweepMs instead. Only the reaper thread removes
// children from the list, so the list's indices stay valid across its poll.
#include "platform/child_reaper_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qx {

namespace {

constexpr size_t kWatchedLimit = 64;
constexpr int kSweepMs = 200;
constexpr size_t kReaperStackBytes = 64 * 1024;

struct Orphan {
  pid_t pid;
  int pidfd;   // -1: looked at by the sweep
  bool ended;  // waited for; removed at the end of the reaper's pass
};

// Plain data with static initialisation: nothing is destroyed at exit while
// the thread may still run. Everything but `wake` is guarded by `lock`.
struct ReaperState {
  pthread_mutex_t lock;
  Orphan* orphans;
  size_t count;
  size_t capacity;
  size_t watched;  // orphans with a pidfd
  int wake[2];     // a byte written to wake[1] makes the thread read the list again
  bool started;
};

ReaperState g_reaper = {PTHREAD_MUTEX_INITIALIZER, nullptr, 0, 0, 0, {-1, -1}, false};

int OpenPidFd(pid_t pid) {
  long fd = syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

// True once `pid` has been waited for, or is no child of ours any more.
bool Reap(pid_t pid) {
  int status;
  pid_t got;
  do {
    got = waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  return got == pid || (got < 0 && errno == ECHILD);
}

// Drops the ended orphans and gives pidfds to swept ones while there is room.
// The lock is held.
void Compact() {
  size_t kept = 0;
  for (size_t i = 0; i < g_reaper.count; ++i) {
    Orphan orphan = g_reaper.orphans[i];
    if (orphan.ended) {
      if (orphan.pidfd >= 0) {
        close(orphan.pidfd);
        --g_reaper.watched;
      }
      continue;
    }
    g_reaper.orphans[kept++] = orphan;
  }
  g_reaper.count = kept;
  for (size_t i = 0; i < g_reaper.count && g_reaper.watched < kWatchedLimit; ++i) {
    Orphan& orphan = g_reaper.orphans[i];
    if (orphan.pidfd >= 0) continue;
    orphan.pidfd = OpenPidFd(orphan.pid);
    if (orphan.pidfd >= 0) ++g_reaper.watched;
  }
}

void DrainWake() {
  char bytes[64];
  while (read(g_reaper.wake[0], bytes, sizeof bytes) > 0) {
  }
}

void* ReaperMain(void*) {
  pollfd fds[kWatchedLimit + 1];
  size_t index[kWatchedLimit + 1];  // the orphan each pidfd entry belongs to
  for (;;) {
    fds[0] = pollfd{g_reaper.wake[0], POLLIN, 0};
    nfds_t used = 1;
    bool sweep = false;
    pthread_mutex_lock(&g_reaper.lock);
    for (size_t i = 0; i < g_reaper.count; ++i) {
      const Orphan& orphan = g_reaper.orphans[i];
      if (orphan.pidfd >= 0 && used <= kWatchedLimit) {
        index[used] = i;
        fds[used++] = pollfd{orphan.pidfd, POLLIN, 0};
      } else {
        sweep = true;
      }
    }
    pthread_mutex_unlock(&g_reaper.lock);

    int ready = poll(fds, used, sweep ? kSweepMs : -1);
    bool checkAll = ready < 0 && errno != EINTR;  // poll itself failed: look at everyone
    if (checkAll) usleep(kSweepMs * 1000);
    if (fds[0].revents) DrainWake();

    pthread_mutex_lock(&g_reaper.lock);
    for (nfds_t k = 1; k < used; ++k) {
      Orphan& orphan = g_reaper.orphans[index[k]];
      if (fds[k].revents || checkAll) orphan.ended = Reap(orphan.pid);
    }
    for (size_t i = 0; i < g_reaper.count; ++i) {
      Orphan& orphan = g_reaper.orphans[i];
      if (orphan.pidfd < 0 && !orphan.ended) orphan.ended = Reap(orphan.pid);
    }
    Compact();
    pthread_mutex_unlock(&g_reaper.lock);
  }
  return nullptr;
}

// The lock is held.
bool StartReaper() {
  if (pipe2(g_reaper.wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  pthread_attr_t attr;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    size_t stack = kReaperStackBytes;
    if (stack < static_cast<size_t>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attr, stack);
    pthread_t thread;
    started = pthread_create(&thread, &attr, ReaperMain, nullptr) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    close(g_reaper.wake[0]);
    close(g_reaper.wake[1]);
    g_reaper.wake[0] = g_reaper.wake[1] = -1;
    return false;
  }
  g_reaper.started = true;
  return true;
}

// The lock is held.
bool Append(pid_t pid) {
  if (g_reaper.count == g_reaper.capacity) {
    size_t capacity = g_reaper.capacity ? 2 * g_reaper.capacity : 16;
    void* grown = std::realloc(g_reaper.orphans, capacity * sizeof(Orphan));
    if (!grown) return false;
    g_reaper.orphans = static_cast<Orphan*>(grown);
    g_reaper.capacity = capacity;
  }
  int pidfd = g_reaper.watched < kWatchedLimit ? OpenPidFd(pid) : -1;
  if (pidfd >= 0) ++g_reaper.watched;
  g_reaper.orphans[g_reaper.count++] = Orphan{pid, pidfd, false};
  return true;
}

}  // namespace

void HandToReaper(pid_t pid) {
  pthread_mutex_lock(&g_reaper.lock);
  bool queued = (g_reaper.started || StartReaper()) && Append(pid);
  pthread_mutex_unlock(&g_reaper.lock);
  if (!queued) {
    Reap(pid);  // no reaper to take it: reap it now if it has ended
    return;
  }
  char byte = 1;
  ssize_t ignored = write(g_reaper.wake[1], &byte, 1);  // a full pipe is awake already
  (void)ignored;
}

}  // namespace qx
