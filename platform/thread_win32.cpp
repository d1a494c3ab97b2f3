// Threads, events and locks on Win32: the OS's threads, event objects and
// critical sections.
#include <windows.h>

#include <cstring>
#include <new>

#include "platform/event.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace qx {

// --- Threads ---------------------------------------------------------------

namespace {

// Implements the same threads, pauses, events and locks with Win32 objects. StartThread passes a
// heap record to the trampoline, which frees it before it calls the function. Event stores a
// HANDLE as bytes in storage_, which the methods read back through EventHandle, while Lock builds
// a CRITICAL_SECTION in place there.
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
  // The flag makes stackBytes the reserved size; without it the value would be the initially
  // committed size.
  HANDLE thread = CreateThread(nullptr, stackBytes, ThreadTrampoline, start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  // The trampoline never ran, so the record is still owned here.
  if (!thread) {
    delete start;
    return nullptr;
  }
  return thread;
}

// Negative values are raised to 0, since -1 as a DWORD would be INFINITE.
void SleepMs(int milliseconds) { Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0); }

// --- Event -----------------------------------------------------------------

Event::Event(bool signalled) {
  static_assert(sizeof(HANDLE) <= sizeof(storage_), "Event storage too small");
  // TRUE asks for manual reset: the event stays signalled for all waiters until ResetEvent.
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

// Zero or less polls without waiting. A timeout and a failed wait both return false.
bool Event::WaitMs(int milliseconds) {
  DWORD timeout = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
  return WaitForSingleObject(EventHandle(storage_), timeout) == WAIT_OBJECT_0;
}

// --- Lock ------------------------------------------------------------------

Lock::Lock() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_), "Lock storage too small");
  static_assert(alignof(CRITICAL_SECTION) <= 8, "Lock storage misaligned");
  // Built in place because an initialized critical section must not be copied or moved.
  InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

Lock::~Lock() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

void Lock::Acquire() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

void Lock::Release() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

}  // namespace qx
