// Bounded overlapped transfers and error texts (no C++ library: also in the
// Microsoft-ABI host).
#include "standin/pipe/overlapped_win32.h"

#include <cstdio>

namespace qxhost {

IoResult TransferWithin(HANDLE handle, HANDLE event, bool read, void* buffer, DWORD size,
                        int timeoutMs, DWORD* transferred, DWORD* error) {
  *transferred = 0;
  *error = 0;
  // The OVERLAPPED is on this stack frame, so no path may return while the transfer is still
  // pending.
  OVERLAPPED ov{};
  ov.hEvent = event;
  ResetEvent(event);
  BOOL ok = read ? ReadFile(handle, buffer, size, nullptr, &ov)
                 : WriteFile(handle, buffer, size, nullptr, &ov);
  if (!ok) {
    DWORD code = GetLastError();
    // ERROR_IO_PENDING only means the transfer goes on in the background; any other code is a real
    // failure.
    if (code != ERROR_IO_PENDING) {
      *error = code;
      return IoResult::Failed;
    }
    // A negative timeout counts as 0, a mere look at the event, and not as an endless wait.
    DWORD wait = WaitForSingleObject(event, timeoutMs < 0 ? 0 : static_cast<DWORD>(timeoutMs));
    if (wait != WAIT_OBJECT_0) {
      // CancelIo only requests the cancel. The TRUE below waits until the transfer has ended, so
      // the system no longer uses ov or the buffer; bytes that did arrive are reported as Done.
      CancelIo(handle);
      // The transfer may still have completed just before the cancel.
      if (GetOverlappedResult(handle, &ov, transferred, TRUE) && *transferred > 0)
        return IoResult::Done;
      return IoResult::TimedOut;
    }
  }
  if (!GetOverlappedResult(handle, &ov, transferred, FALSE)) {
    *error = GetLastError();
    return IoResult::Failed;
  }
  return IoResult::Done;
}

void FormatErrorText(DWORD error, char* text, size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, static_cast<DWORD>(size), nullptr);
  // Trimming can use up the whole text; n is then 0, as when the system has no message, and the
  // "error N" form is used.
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' '))
    text[--n] = '\0';
  if (n == 0) std::snprintf(text, size, "error %lu", static_cast<unsigned long>(error));
}

}  // namespace qxhost
