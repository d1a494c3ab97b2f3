// Files and directories on POSIX: exclusive creation with O_EXCL, appending
// without creating, and readdir.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace qx {

const char kPathSeparator = '/';

bool FileExists(const char* path) {
  struct stat info;
  return path && stat(path, &info) == 0;
}

std::FILE* CreateNewFile(const char* path, bool* nameTaken) {
  if (nameTaken) *nameTaken = false;
  if (!path) return nullptr;
  // O_EXCL follows no link, so a link that leads nowhere holds its name too.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (nameTaken) *nameTaken = errno == EEXIST;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (!file) ::close(fd);
  return file;
}

std::FILE* OpenExistingForAppend(const char* path) {
  if (!path) return nullptr;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);  // no O_CREAT
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "ab");
  if (!file) ::close(fd);
  return file;
}

int ForEachDirectoryEntry(const char* directory, DirectoryVisitor visit, void* context) {
  DIR* dir = directory ? opendir(directory) : nullptr;
  if (!dir) return 0;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!visit(name, context)) break;
  }
  closedir(dir);
  return 1;
}

}  // namespace qx
