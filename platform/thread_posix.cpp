// Threads, events and locks on POSIX: pthreads, and an event made of a mutex
// and a condition on the monotonic clock.
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/event.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace qx {

// --- Threads ---------------------------------------------------------------

namespace {

// Implements threads, pauses, events and locks on pthreads. StartThread hands the function and its
// argument to the new thread in a heap record, which the trampoline copies and frees before it
// calls the function. Event and Lock build their pthread objects by placement new inside their own
// storage_ bytes, and the other methods reach them by casting those bytes back. Once an event is
// built, its flag is read and written under its mutex, and WaitMs computes its deadline on the
// same clock the condition was set up with.
struct ThreadStart {
  ThreadMain fn;
  void* arg;
};

void* ThreadTrampoline(void* raw) {
  // Copied to the stack so that the heap record is freed before fn runs, even if fn never returns.
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  start.fn(start.arg);
  return nullptr;
}

}  // namespace

void* StartThread(ThreadMain fn, void* arg, unsigned stackBytes) {
  if (!fn) return nullptr;
  // The record belongs to the new thread once pthread_create succeeds; until then each failure
  // path here must delete it.
  ThreadStart* start = new (std::nothrow) ThreadStart{fn, arg};
  if (!start) return nullptr;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete start;
    return nullptr;
  }
  // No one joins the thread, so it is detached and the system reclaims its resources when it ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackBytes) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, since some systems refuse other sizes: with 4096-byte pages,
    // 130000 becomes 131072.
    size_t size = (static_cast<size_t>(stackBytes) + page - 1) / page * page;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attr, size);
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, ThreadTrampoline, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return nullptr;
  }
  // The thread id as the opaque handle; never null for a started thread.
  static_assert(sizeof(pthread_t) <= sizeof(void*), "pthread_t must fit a handle");
  void* handle = reinterpret_cast<void*>(thread);
  return handle ? handle : reinterpret_cast<void*>(1);
}

void SleepMs(int milliseconds) {
  if (milliseconds <= 0) {
    sched_yield();
    return;
  }
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // After a signal, nanosleep has written the time left into wait, so the loop sleeps for the
  // remainder and does not start over.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// --- Event -----------------------------------------------------------------

namespace {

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
  // Without this the condition would measure deadlines on the wall clock, which does not match the
  // deadline WaitMs takes.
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
  // The flag stays set until Reset, so all waiters are woken and later waits return at once.
  pthread_cond_broadcast(&state->cond);
  pthread_mutex_unlock(&state->mutex);
}

void Event::Reset() {
  EventState* state = QX_EVENT_STATE;
  pthread_mutex_lock(&state->mutex);
  state->signalled = false;
  pthread_mutex_unlock(&state->mutex);
}

void Event::Wait() {
  EventState* state = QX_EVENT_STATE;
  // The flag is tested again after each wake-up, as a condition may wake without a Set, or Reset
  // may have cleared the flag in between.
  pthread_mutex_lock(&state->mutex);
  while (!state->signalled) pthread_cond_wait(&state->cond, &state->mutex);
  pthread_mutex_unlock(&state->mutex);
}

// Zero or a negative time makes the deadline now, so the call just looks at the flag. The deadline
// is absolute, so early wake-ups do not lengthen the wait.
bool Event::WaitMs(int milliseconds) {
  EventState* state = QX_EVENT_STATE;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  if (milliseconds > 0) {
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
    // Nanoseconds must stay below one second: 800000000 plus 700 ms gives 1500000000, carried to
    // one more second and 500000000.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  pthread_mutex_lock(&state->mutex);
  while (!state->signalled) {
    if (pthread_cond_timedwait(&state->cond, &state->mutex, &deadline) == ETIMEDOUT) break;
  }
  // Read once more under the mutex, so a Set that arrives together with the timeout still returns
  // true.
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
  pthread_mutex_init(mutex, nullptr);
}

Lock::~Lock() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void Lock::Acquire() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void Lock::Release() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

}  // namespace qx
