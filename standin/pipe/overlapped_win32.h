// Bounded reads and writes on an overlapped handle (named pipes), shared by
// the pipe service and its client.
#pragma once

#include <windows.h>

#include <string>

namespace qxhost {

enum class IoResult { Done, TimedOut, Failed };

// Reads (or writes) up to `size` bytes, waiting at most timeoutMs. `event`
// is a manual-reset event owned by the caller. Done: *transferred holds the
// count; Failed: *error holds GetLastError().
IoResult TransferWithin(HANDLE handle, HANDLE event, bool read, void* buffer, DWORD size,
                        int timeoutMs, DWORD* transferred, DWORD* error);

// The system's text for an error code, without the trailing line end.
std::string ErrorText(DWORD error);

}  // namespace qxhost
