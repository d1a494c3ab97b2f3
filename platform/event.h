// A manual-reset event for waking threads. Backends: thread_win32.cpp
// (an event object), thread_posix.cpp (a mutex and a condition).
#pragma once

namespace qx {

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

}  // namespace qx
