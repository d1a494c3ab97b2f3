// The platform layer on Win32: the OS's threads, events, critical sections,
// module names, files and time (private profiles: private_profile_win32.cpp).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>
#include <ctime>
#include <new>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/thread.h"

namespace qx {

const char kPathSeparator = '\\';

// --- Threads ---------------------------------------------------------------

namespace {

struct ThreadStart {
  ThreadMain fn;
  void* arg;
};

DWORD WINAPI ThreadTrampoline(LPVOID raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  start.fn(start.arg);
  return 0;
}

}  // namespace

void* StartThread(ThreadMain fn, void* arg, unsigned stackBytes) {
  if (!fn) return nullptr;
  ThreadStart* start = new (std::nothrow) ThreadStart{fn, arg};
  if (!start) return nullptr;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, stackBytes, ThreadTrampoline, start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (!thread) {
    delete start;
    return nullptr;
  }
  return thread;
}

void SleepMs(int milliseconds) { Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0); }

// The performance counter, not GetTickCount: the tick advances in steps of
// some 16 ms, too coarse for the receiver's pauses of a few milliseconds.
// Whole seconds and the rest apart, so counter x 1000 cannot overflow at a
// high counter frequency; the millisecond count wraps at 2^32 as the
// interface says.
uint32_t MonotonicMs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
  const uint64_t count = static_cast<uint64_t>(counter.QuadPart);
  return static_cast<uint32_t>(count / perSecond * 1000u + count % perSecond * 1000u / perSecond);
}

// --- Event -----------------------------------------------------------------

Event::Event(bool signalled) {
  static_assert(sizeof(HANDLE) <= sizeof(storage_), "Event storage too small");
  HANDLE event = CreateEventA(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr);
  std::memcpy(storage_, &event, sizeof event);
}

static HANDLE EventHandle(const unsigned char* storage) {
  HANDLE event;
  std::memcpy(&event, storage, sizeof event);
  return event;
}

Event::~Event() {
  HANDLE event = EventHandle(storage_);
  if (event) CloseHandle(event);
}

void Event::Set() { SetEvent(EventHandle(storage_)); }

void Event::Reset() { ResetEvent(EventHandle(storage_)); }

void Event::Wait() { WaitForSingleObject(EventHandle(storage_), INFINITE); }

bool Event::WaitMs(int milliseconds) {
  DWORD timeout = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
  return WaitForSingleObject(EventHandle(storage_), timeout) == WAIT_OBJECT_0;
}

// --- Lock ------------------------------------------------------------------

Lock::Lock() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_), "Lock storage too small");
  static_assert(alignof(CRITICAL_SECTION) <= 8, "Lock storage misaligned");
  InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

Lock::~Lock() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

void Lock::Acquire() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

void Lock::Release() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

// --- Module and files ------------------------------------------------------

int ModuleFileName(void* module, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = '\0';
  HMODULE handle = static_cast<HMODULE>(module);
  if (!handle && !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     reinterpret_cast<LPCSTR>(&ModuleFileName), &handle))
    return 0;
  DWORD size = outSize > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(outSize);
  DWORD length = GetModuleFileNameA(handle, out, size);
  if (length == 0) {
    out[0] = '\0';
    return 0;
  }
  if (length >= size) length = size - 1;  // cut: older systems leave it unterminated
  out[length] = '\0';
  return static_cast<int>(length);
}

bool FileExists(const char* path) {
  return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* CreateNewFile(const char* path, bool* nameTaken) {
  if (nameTaken) *nameTaken = false;
  if (!path) return nullptr;
  HANDLE handle =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Wine answers "exists" for every kind of entry (a folder, a FIFO, a link
    // that leads nowhere); an entry that answers otherwise still shows.
    const DWORD code = GetLastError();
    if (nameTaken)
      *nameTaken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                   GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

std::FILE* OpenExistingForAppend(const char* path) {
  if (!path) return nullptr;
  // Append access only: the system puts every write at the end. Shared as
  // fopen shares, so readers and other writers of the file go on working.
  HANDLE handle = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "ab");
  if (!file) _close(fd);
  return file;
}

int ForEachDirectoryEntry(const char* directory, DirectoryVisitor visit, void* context) {
  if (!directory) return 0;
  char pattern[MAX_PATH];
  const size_t length = std::strlen(directory);
  if (length + 3 > sizeof pattern) return 0;
  std::memcpy(pattern, directory, length);
  std::memcpy(pattern + length, "\\*", 3);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;  // a directory lists "." at least
  do {
    const char* name = found.cFileName;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!visit(name, context)) break;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return 1;
}

// --- Time --------------------------------------------------------------------

// From the system clock directly: the C runtime's time() asks for the time
// zone as well (two file status calls each under Wine), and the receiver
// reads the clock on every pass of its loop.
int64_t SystemEpochSeconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  constexpr uint64_t kTicksPerSecond = 10000000;         // 100 ns ticks
  constexpr uint64_t kTicksTo1970 = 116444736000000000;  // from 1601
  return static_cast<int64_t>((ticks - kTicksTo1970) / kTicksPerSecond);
}

// The C runtime asks the OS for the time zone on every conversion (under Wine
// that is two file status calls), and the receiver converts on every pass of
// its loop, about 90 times a second: the last second's result is kept.
static Lock g_lastLocalLock;
static int64_t g_lastLocalSeconds = INT64_MIN;
static LocalTime g_lastLocal;

LocalTime ToLocalTime(int64_t epochSeconds) {
  {
    LockGuard guard(g_lastLocalLock);
    if (epochSeconds == g_lastLocalSeconds) return g_lastLocal;
  }
  __time64_t t = static_cast<__time64_t>(epochSeconds);
  tm parts{};
  _localtime64_s(&parts, &t);
  const LocalTime local{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  LockGuard guard(g_lastLocalLock);
  g_lastLocalSeconds = epochSeconds;
  g_lastLocal = local;
  return local;
}

int64_t FromLocalTime(const LocalTime& local) {
  tm parts{};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;
  return static_cast<int64_t>(_mktime64(&parts));
}

}  // namespace qx
