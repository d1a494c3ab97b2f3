// Reading a log file on POSIX: the inode tells a replaced file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/qxlog/log_tail.h"

namespace qxlog {

bool ReadFileFrom(const std::string& path, uint64_t offset, size_t maxBytes, std::string* bytes,
                  FileIdentity* identity, uint64_t* size) {
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Asking the descriptor, not the path, ties identity and size to the file that gets read, even
  // if its name is given to another file meanwhile.
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return false;
  }
  identity->volume = static_cast<uint64_t>(info.st_dev);
  identity->index = static_cast<uint64_t>(info.st_ino);
  *size = static_cast<uint64_t>(info.st_size);
  if (*size > offset) {
    // With size 1000 and offset 900, maxBytes 64 gives 64 bytes and maxBytes 4096 gives 100.
    bytes->resize(static_cast<size_t>(*size - offset < maxBytes ? *size - offset : maxBytes));
    ssize_t n = pread(fd, &(*bytes)[0], bytes->size(), static_cast<off_t>(offset));
    // A failed read leaves no bytes but still returns true.
    bytes->resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  return true;
}

}  // namespace qxlog
