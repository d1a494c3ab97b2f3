// Private profiles on Win32: the OS's private-profile service reads and
// writes them, so the files stay byte for byte what the service makes of
// them. The service rewrites a file in place (truncate, then write), and a
// process killed inside that leaves it empty or cut: every value in it is
// gone, also those written long before. So a change to an existing profile
// is made by the service on a copy beside it, and the copy is then moved over
// the file in one step; a reader sees the old or the new file, never a part.
#include <windows.h>

#include <cstdio>
#include <cstring>

// windows.h maps these names onto the ANSI functions; ours keep theirs.
#undef WritePrivateProfileString
#undef GetPrivateProfileString
#undef GetPrivateProfileInt

#include "platform/lock.h"
#include "platform/private_profile.h"

namespace qx {
namespace {

// One change at a time in this module: two changes copying the same file at
// once would each move their own copy over it, and one would be lost.
Lock g_profileWriteLock;

// Copies that cannot take a fresh name (one left by a killed process of the
// same id) are tried under the next names, this many at most.
constexpr int kCopyNameTries = 8;

// The file the service takes for a profile name: a name without a directory
// or drive lies in the Windows directory, any other is used as it is.
bool ResolveProfile(const char* file, char* out, size_t outSize) {
  if (!file || !file[0]) return false;
  int needed;
  if (std::strpbrk(file, "\\/:")) {
    needed = std::snprintf(out, outSize, "%s", file);
  } else {
    char windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows) return false;
    const bool separator = windows[length - 1] == '\\';
    needed = std::snprintf(out, outSize, "%s%s%s", windows, separator ? "" : "\\", file);
  }
  return needed >= 0 && static_cast<size_t>(needed) < outSize;
}

bool DiskFull(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

// Removes a copy, whatever attributes it took from the target.
void RemoveCopy(const char* copy) {
  SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(copy);
}

// Documented: a write with section, key and value all null flushes the
// service's cached state of the file, so that a reader in this process sees
// the moved file at once. (Wine's service reads the file anew for that:
// some 0.4 ms for a profile of 800 keys.)
void ForgetCached(const char* file) { WritePrivateProfileStringA(nullptr, nullptr, nullptr, file); }

enum class CopyResult { Replaced, Failed, WriteInPlace };

// The service's change applied to a copy of `target`, which is then moved
// over it. WriteInPlace when no copy can be made or moved (a folder the
// process may not create files in, a reader holding the file open): the
// value is then written into the file itself rather than lost. Failed when
// the disk is full, or the service could not write the copy that there was
// room for (the disk filled): writing in place then could cut the file.
CopyResult ChangeThroughCopy(const char* section, const char* key, const char* value,
                             const char* target) {
  static unsigned counter = 0;  // under g_profileWriteLock
  char copy[MAX_PATH + 32];
  bool copied = false;
  DWORD code = 0;
  for (int attempt = 0; attempt < kCopyNameTries && !copied; ++attempt) {
    const int needed =
        std::snprintf(copy, sizeof copy, "%s.%lu.%u.tmp", target, GetCurrentProcessId(), counter++);
    if (needed < 0 || static_cast<size_t>(needed) >= sizeof copy) return CopyResult::WriteInPlace;
    copied = CopyFileA(target, copy, TRUE) != 0;  // attributes and all
    code = copied ? 0 : GetLastError();
    if (!copied && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  if (!copied) {
    RemoveCopy(copy);  // a partial copy, when the disk filled
    return DiskFull(code) ? CopyResult::Failed : CopyResult::WriteInPlace;
  }
  if (!WritePrivateProfileStringA(section, key, value, copy)) {
    RemoveCopy(copy);
    return CopyResult::Failed;
  }
  if (!MoveFileExA(copy, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    RemoveCopy(copy);
    return CopyResult::WriteInPlace;
  }
  ForgetCached(target);
  return CopyResult::Replaced;
}

}  // namespace

int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file) {
  char target[MAX_PATH];
  if (!ResolveProfile(file, target, sizeof target)) return 0;
  LockGuard guard(g_profileWriteLock);
  // A missing file has no values to lose, and a read-only one (or a folder)
  // is the service's to refuse: both go to the service as they are.
  const DWORD attributes = GetFileAttributesA(target);
  const bool replaceable = attributes != INVALID_FILE_ATTRIBUTES &&
                           !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
  if (replaceable) {
    switch (ChangeThroughCopy(section, key, value, target)) {
      case CopyResult::Replaced:
        return 1;
      case CopyResult::Failed:
        return 0;
      case CopyResult::WriteInPlace:
        break;
    }
  }
  return WritePrivateProfileStringA(section, key, value, target) ? 1 : 0;
}

unsigned GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* out, unsigned outSize, const char* file) {
  return GetPrivateProfileStringA(section, key, defaultValue, out, outSize, file);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, file));
}

void SetProfileSystemDirectory(const char*) {}

}  // namespace qx
