// Bounded reads and writes on an overlapped handle (named pipes), shared by
// the pipe service and its client.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace qxhost {

enum class IoResult { Done, TimedOut, Failed };

// Reads (or writes) up to `size` bytes, waiting at most timeoutMs. `event`
// is a manual-reset event owned by the caller. Done: *transferred holds the
// count; Failed: *error holds GetLastError().
IoResult TransferWithin(HANDLE handle, HANDLE event, bool read, void* buffer, DWORD size,
                        int timeoutMs, DWORD* transferred, DWORD* error);

// The system's text for an error code, without the trailing line end, into
// `text` (`size` bytes); "error N" when the system has none.
void FormatErrorText(DWORD error, char* text, size_t size);
// The same as a string (error_text_win32.cpp).
std::string ErrorText(DWORD error);

}  // namespace qxhost
