// The platform layer on POSIX: pthreads, a mutex-and-condition event, dladdr
// for the module name, and private profiles through our own INI engine.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/files.h"
#include "platform/ini_engine.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/private_profile.h"
#include "platform/thread.h"

namespace qx {

// Implements the platform layer's threads, event, lock, module name, files, time and private
// profiles on POSIX calls. Event and Lock build their pthread objects inside their own raw
// storage_ bytes, so those objects live and die with the C++ object and must not be touched after
// its destructor. Profile calls hold one mutex while they turn the file name into a path and let
// the INI engine do the reading or rewriting, because the engine does no locking itself.
const char kPathSeparator = '/';

// --- Threads ---------------------------------------------------------------

namespace {

// pthread_create passes a single pointer, so both values travel in one block. It lives on the heap
// because StartThread may return before the new thread reads it.
struct ThreadStart {
  ThreadMain fn;
  void* arg;
};

// Owns the block from StartThread: copies it and frees it before calling fn, so nothing leaks even
// if fn ends the thread without returning.
void* ThreadTrampoline(void* raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  start.fn(start.arg);
  return nullptr;
}

}  // namespace

void* StartThread(ThreadMain fn, void* arg, unsigned stackBytes) {
  if (!fn) return nullptr;
  ThreadStart* start = new (std::nothrow) ThreadStart{fn, arg};
  if (!start) return nullptr;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete start;
    return nullptr;
  }
  // Nobody joins these threads; detached, their resources are released when they end.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackBytes) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 10000 becomes 14095 / 4096 * 4096 = 12288.
    // The next line lifts the result to the system's minimum, below which the size would be
    // refused. A stackBytes of 0 keeps the default size.
    size_t size = (static_cast<size_t>(stackBytes) + page - 1) / page * page;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attr, size);
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, ThreadTrampoline, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread was started, so the trampoline will not free the block.
    delete start;
    return nullptr;
  }
  // The thread id as the opaque handle; never null for a started thread.
  static_assert(sizeof(pthread_t) <= sizeof(void*), "pthread_t must fit a handle");
  void* handle = reinterpret_cast<void*>(thread);
  // An id whose bits are all zero would read as a failure, so 1 is returned for it.
  return handle ? handle : reinterpret_cast<void*>(1);
}

void SleepMs(int milliseconds) {
  if (milliseconds <= 0) {
    sched_yield();
    return;
  }
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // nanosleep stores the time still left in wait, so a sleep broken by a signal resumes for the
  // remainder instead of starting over.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// Wraps to 0 after 2^32 ms, about 49.7 days. Compare two readings by unsigned subtraction, which
// stays right across one wrap.
uint32_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

// --- Event -----------------------------------------------------------------

namespace {

// The flag is the event's real state and is guarded by mutex; cond only wakes waiters to look at
// it again. Waiting does not clear it, so the event stays signalled until Reset.
struct EventState {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool signalled;
};

}  // namespace

#define QX_EVENT_STATE reinterpret_cast<EventState*>(storage_)

Event::Event(bool signalled) {
  static_assert(sizeof(EventState) <= sizeof(storage_), "Event storage too small");
  static_assert(alignof(EventState) <= 8, "Event storage misaligned");
  EventState* state = new (storage_) EventState;
  pthread_mutex_init(&state->mutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Must be the clock WaitMs reads for its deadline. Being monotonic, it keeps timeouts right when
  // the wall clock is set.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&state->cond, &attr);
  pthread_condattr_destroy(&attr);
  state->signalled = signalled;
}

Event::~Event() {
  EventState* state = QX_EVENT_STATE;
  pthread_cond_destroy(&state->cond);
  pthread_mutex_destroy(&state->mutex);
  state->~EventState();
}

void Event::Set() {
  EventState* state = QX_EVENT_STATE;
  pthread_mutex_lock(&state->mutex);
  state->signalled = true;
  // Wakes all waiters, not one, since none of them consumes the signal.
  pthread_cond_broadcast(&state->cond);
  pthread_mutex_unlock(&state->mutex);
}

void Event::Reset() {
  EventState* state = QX_EVENT_STATE;
  pthread_mutex_lock(&state->mutex);
  state->signalled = false;
  pthread_mutex_unlock(&state->mutex);
}

// The flag is tested under the mutex, so a Set cannot slip in unnoticed between the test and the
// sleep; the loop absorbs spurious wake-ups.
void Event::Wait() {
  EventState* state = QX_EVENT_STATE;
  pthread_mutex_lock(&state->mutex);
  while (!state->signalled) pthread_cond_wait(&state->cond, &state->mutex);
  pthread_mutex_unlock(&state->mutex);
}

// Returns true if the event was signalled, false on timeout. Zero or a negative time leaves the
// deadline at now, which makes the call a poll.
bool Event::WaitMs(int milliseconds) {
  EventState* state = QX_EVENT_STATE;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  if (milliseconds > 0) {
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
    // Nanoseconds must stay below one second or the timed wait rejects the deadline. At 10.8 s,
    // waiting 1500 ms gives 11 s and 1300000000 ns, carried to 12 s and 300000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  pthread_mutex_lock(&state->mutex);
  // The deadline is absolute, so spurious wake-ups do not lengthen the total wait.
  while (!state->signalled) {
    if (pthread_cond_timedwait(&state->cond, &state->mutex, &deadline) == ETIMEDOUT) break;
  }
  // Read again after a timeout, so a Set that arrives just at the deadline still counts.
  bool signalled = state->signalled;
  pthread_mutex_unlock(&state->mutex);
  return signalled;
}

#undef QX_EVENT_STATE

// --- Lock ------------------------------------------------------------------

Lock::Lock() {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(storage_), "Lock storage too small");
  static_assert(alignof(pthread_mutex_t) <= 8, "Lock storage misaligned");
  pthread_mutex_t* mutex = new (storage_) pthread_mutex_t;
  // Default attributes promise no recursion: a thread must not acquire a lock it already holds.
  pthread_mutex_init(mutex, nullptr);
}

Lock::~Lock() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void Lock::Acquire() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void Lock::Release() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

// --- Module and files ------------------------------------------------------

namespace {

// Needs outSize of at least 1, since outSize - 1 would wrap at 0; ModuleFileName checks this
// first. "abcdef" into 4 bytes gives "abc" and returns 3.
int CopyCut(const char* text, char* out, size_t outSize) {
  size_t length = std::strlen(text);
  if (length >= outSize) length = outSize - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace

// The module is the one holding the caller's code: its return address is
// looked up, so the answer stays right even when the call was bound to a copy
// of this function in another module (the host program exports its own).
__attribute__((noinline)) int ModuleFileName(void*, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = '\0';
  // Correct only while this function is not inlined; otherwise level 0 would be the return address
  // of the caller itself.
  void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(caller, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return 0;
  char path[PATH_MAX];
  if (!map || !map->l_name || map->l_name[0] == '\0') {
    // The main program: the loader knows it under no name of its own.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    // readlink adds no terminator; the size passed to it left room for this one.
    path[n] = '\0';
    return CopyCut(path, out, outSize);
  }
  if (realpath(map->l_name, path)) return CopyCut(path, out, outSize);
  return CopyCut(map->l_name, out, outSize);
}

// True for directories too. stat follows links, so a link that leads nowhere counts as missing,
// although CreateNewFile reports its name as taken.
bool FileExists(const char* path) {
  struct stat info;
  return path && stat(path, &info) == 0;
}

std::FILE* CreateNewFile(const char* path, bool* nameTaken) {
  if (nameTaken) *nameTaken = false;
  if (!path) return nullptr;
  // O_EXCL follows no link, so a link that leads nowhere holds its name too.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Separates a name already in use, where another name may work, from other failures such as a
    // missing directory.
    if (nameTaken) *nameTaken = errno == EEXIST;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  // Once fdopen succeeds the stream owns the descriptor and fclose closes it; until then it must
  // be closed here.
  if (!file) ::close(fd);
  return file;
}

std::FILE* OpenExistingForAppend(const char* path) {
  if (!path) return nullptr;
  // With O_APPEND each write goes to the current end of the file, even if another writer has
  // extended it meanwhile.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);  // no O_CREAT
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "ab");
  if (!file) ::close(fd);
  return file;
}

// Returns 0 only when the directory cannot be opened; a visitor that stops early by returning
// false still gives 1. The name belongs to readdir and may be overwritten by the next step, so a
// visitor that keeps it must copy it.
int ForEachDirectoryEntry(const char* directory, DirectoryVisitor visit, void* context) {
  DIR* dir = directory ? opendir(directory) : nullptr;
  if (!dir) return 0;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!visit(name, context)) break;
  }
  closedir(dir);
  return 1;
}

// --- Time --------------------------------------------------------------------

int64_t SystemEpochSeconds() { return static_cast<int64_t>(time(nullptr)); }

LocalTime ToLocalTime(int64_t epochSeconds) {
  time_t t = static_cast<time_t>(epochSeconds);
  tm parts{};
  localtime_r(&t, &parts);
  // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January 2024.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

int64_t FromLocalTime(const LocalTime& local) {
  tm parts{};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  // Lets mktime work out whether summer time applies; a fixed 0 would put summer times an hour
  // off.
  parts.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&parts));
}

// --- Private profiles --------------------------------------------------------
// Calls are serialised, so two threads changing the same file never lose one
// another's change.

namespace {

pthread_mutex_t g_profileMutex = PTHREAD_MUTEX_INITIALIZER;
// The system directory is a property of the process, as the Windows
// directory is: it lives in the environment, so the host's setting reaches
// every module's copy of this code.
constexpr const char* kSystemDirectoryVariable = "QX_SYSTEM_DIR";

class ProfileGuard {
 public:
  ProfileGuard() { pthread_mutex_lock(&g_profileMutex); }
  ~ProfileGuard() { pthread_mutex_unlock(&g_profileMutex); }
};

// The file a profile name stands for: a bare name lies in the system
// directory. False when the name does not fit.
bool ResolveProfile(const char* file, char* out, size_t outSize) {
  if (!file || !file[0]) return false;
  // Points into the environment itself, so it is used only under g_profileMutex, which
  // SetProfileSystemDirectory also holds while changing the variable.
  const char* systemDirectory = std::getenv(kSystemDirectoryVariable);
  if (std::strchr(file, '/') || !systemDirectory || !systemDirectory[0]) {
    if (std::strlen(file) >= outSize) return false;
    std::strcpy(out, file);
    return true;
  }
  size_t dirLength = std::strlen(systemDirectory);
  bool slash = systemDirectory[dirLength - 1] == '/';
  // The 1 allows for the added slash, and >= keeps room for the terminator: "/etc/qx" and "a.ini"
  // count 7 + 1 + 5 = 13, so outSize must be at least 14.
  if (dirLength + 1 + std::strlen(file) >= outSize) return false;  // never lands elsewhere
  std::strcpy(out, systemDirectory);
  if (!slash) std::strcat(out, "/");
  std::strcat(out, file);
  return true;
}

}  // namespace

// The guard spans the engine's whole read, change and rewrite; released sooner, a second writer
// could start from the old content and undo this change.
int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file) {
  ProfileGuard guard;
  char path[PATH_MAX];
  if (!ResolveProfile(file, path, sizeof path)) return 0;
  return ini::WriteString(path, section, key, value);
}

unsigned GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* out, unsigned outSize, const char* file) {
  ProfileGuard guard;
  char path[PATH_MAX];
  bool resolved = ResolveProfile(file, path, sizeof path);
  // An unresolved name goes on as a null path instead of returning early, so the engine still
  // receives out and the default.
  return ini::GetString(resolved ? path : nullptr, section, key, defaultValue, out, outSize);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
  ProfileGuard guard;
  char path[PATH_MAX];
  if (!ResolveProfile(file, path, sizeof path)) return defaultValue;
  return ini::GetInt(path, section, key, defaultValue);
}

// Called by the host before any plug-in thread runs.
void SetProfileSystemDirectory(const char* directory) {
  ProfileGuard guard;
  if (directory && directory[0])
    setenv(kSystemDirectoryVariable, directory, 1);
  else
    unsetenv(kSystemDirectoryVariable);
}

}  // namespace qx
