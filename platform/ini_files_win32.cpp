// Replacing a profile file safely on Win32: a temporary file beside the
// target, flushed, then moved over it in one step.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/ini_engine.h"

namespace qx {
namespace ini {

int ReplaceFileContent(const char* path, const char* data, size_t size) {
  static std::atomic<unsigned> counter{0};
  char temp[MAX_PATH + 32];
  int n = std::snprintf(temp, sizeof temp, "%s.%lu.%u.tmp", path, GetCurrentProcessId(),
                        counter.fetch_add(1));
  if (n < 0 || static_cast<size_t>(n) >= sizeof temp) return 0;
  HANDLE file =
      CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  bool ok = true;
  while (ok && size > 0) {
    DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    ok = WriteFile(file, data, chunk, &written, nullptr) && written == chunk;
    data += written;
    size -= written;
  }
  ok = ok && FlushFileBuffers(file);
  ok = CloseHandle(file) && ok;
  ok = ok && MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileA(temp);
  return ok ? 1 : 0;
}

}  // namespace ini
}  // namespace qx
