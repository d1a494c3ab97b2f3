// Files and directories on Win32: exclusive creation with CREATE_NEW,
// appending without creating, and FindFirstFile.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace qx {

const char kPathSeparator = '\\';

namespace {

// The handle as a stdio stream of `mode`; the handle is closed when that fails.
std::FILE* StreamOf(HANDLE handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (!file) _close(fd);
  return file;
}

}  // namespace

bool FileExists(const char* path) {
  return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* CreateNewFile(const char* path, bool* nameTaken) {
  if (nameTaken) *nameTaken = false;
  if (!path) return nullptr;
  HANDLE handle =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Wine answers "exists" for every kind of entry (a folder, a FIFO, a link
    // that leads nowhere); an entry that answers otherwise still shows.
    const DWORD code = GetLastError();
    if (nameTaken)
      *nameTaken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                   GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    return nullptr;
  }
  return StreamOf(handle, _O_WRONLY | _O_BINARY, "wb");
}

std::FILE* OpenExistingForAppend(const char* path) {
  if (!path) return nullptr;
  // Append access only: the system puts every write at the end. Shared as
  // fopen shares, so readers and other writers of the file go on working.
  HANDLE handle = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return StreamOf(handle, _O_WRONLY | _O_APPEND | _O_BINARY, "ab");
}

int ForEachDirectoryEntry(const char* directory, DirectoryVisitor visit, void* context) {
  if (!directory) return 0;
  char pattern[MAX_PATH];
  const size_t length = std::strlen(directory);
  if (length + 3 > sizeof pattern) return 0;
  std::memcpy(pattern, directory, length);
  std::memcpy(pattern + length, "\\*", 3);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;  // a directory lists "." at least
  do {
    const char* name = found.cFileName;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!visit(name, context)) break;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return 1;
}

}  // namespace qx
