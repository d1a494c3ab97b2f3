// A mutual-exclusion lock and its scope guard. Backends: thread_win32.cpp
// (a critical section), thread_posix.cpp (a pthread mutex).
#pragma once

namespace qx {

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

}  // namespace qx
