// Threads and pauses. Backends: thread_win32.cpp, thread_posix.cpp.
#pragma once

namespace qx {

using ThreadMain = void (*)(void* arg);

// Starts fn(arg) on a new thread with the given stack reservation. Returns an
// opaque handle (never waited on by the plug-in), or nullptr on failure.
void* StartThread(ThreadMain fn, void* arg, unsigned stackBytes);

void SleepMs(int milliseconds);

}  // namespace qx
