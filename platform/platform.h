// The operating-system services the plug-in and the stand-in host use.
// One backend per platform: platform_win32.cpp and platform_posix.cpp.
// Every function gives the same results on both; callers never branch on the OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qx {

// --- Threads ---------------------------------------------------------------

using ThreadMain = void (*)(void* arg);

// Starts fn(arg) on a new thread with the given stack reservation. Returns an
// opaque handle (never waited on by the plug-in), or nullptr on failure.
void* StartThread(ThreadMain fn, void* arg, unsigned stackBytes);

void SleepMs(int milliseconds);

// Milliseconds on a clock that only runs forward and never follows changes of
// the wall clock, for measuring short intervals. It wraps at 2^32: take
// differences as uint32_t.
uint32_t MonotonicMs();

// A manual-reset event: stays signalled until reset.
class Event {
 public:
  explicit Event(bool signalled = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Set();
  void Reset();
  void Wait();                    // without time limit
  bool WaitMs(int milliseconds);  // true when signalled within the time
 private:
  alignas(8) unsigned char storage_[128];
};

// A mutual-exclusion lock (critical section / pthread mutex). Thread-safe.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Acquire();
  void Release();

 private:
  alignas(8) unsigned char storage_[64];
};

class LockGuard {
 public:
  explicit LockGuard(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~LockGuard() { lock_.Release(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& lock_;
};

// --- Module and files ------------------------------------------------------

// Full file name of the module that holds this code (Win32: of `module`, the
// handle the loader passed to the entry handler; POSIX: found from a code
// address, `module` is ignored). Returns 0 on failure; the text is cut to fit.
int ModuleFileName(void* module, char* out, size_t outSize);

bool FileExists(const char* path);

// Creates `path` for binary writing only if nothing of that name exists yet,
// in one step, so no other writer can take the name in between. Null when it
// exists or cannot be created.
std::FILE* CreateNewFile(const char* path);

// Opens an existing `path` for binary appending: every write lands at the
// file's end as it is at that moment, whoever else writes to it. Never
// creates the file: null when it does not exist or cannot be opened.
std::FILE* OpenExistingForAppend(const char* path);

// Calls visit(name, context) with the name of every entry of `directory`
// except "." and "..", in the order the system lists them, until visit
// returns 0. Returns 0 when the directory cannot be read.
using DirectoryVisitor = int (*)(const char* name, void* context);
int ForEachDirectoryEntry(const char* directory, DirectoryVisitor visit, void* context);

// '\\' on Win32, '/' on POSIX.
extern const char kPathSeparator;

// --- Time --------------------------------------------------------------------

struct LocalTime {
  int year;    // e.g. 2026
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-60
};

// Seconds since 1970 (UTC). Everything that reads the clock goes through here,
// so tests can replace the source.
int64_t EpochSeconds();
using EpochSource = int64_t (*)();
void SetEpochSourceForTesting(EpochSource source);  // nullptr: the real clock
int64_t SystemEpochSeconds();                       // the real clock (per platform)

LocalTime ToLocalTime(int64_t epochSeconds);
int64_t FromLocalTime(const LocalTime& local);  // inverse, for tools and tests
inline LocalTime LocalNow() { return ToLocalTime(EpochSeconds()); }

// --- Private profiles (INI files) -----------------------------------------
// Win32: the OS's private-profile API. POSIX: the same semantics in our own
// implementation. A bare file name (no directory part) resolves to the
// profile system directory, as Windows puts it into its Windows directory.

int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file);
// Copies the value (one pair of surrounding quotes stripped) or the default,
// cut to outSize including the terminator; returns the length copied.
unsigned GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* out, unsigned outSize, const char* file);
// The integer value as Windows parses it, or the default when the key is
// missing or empty.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);

// POSIX: where bare profile names go (default: the current directory).
// Win32: ignored; the OS decides.
void SetProfileSystemDirectory(const char* directory);

}  // namespace qx
