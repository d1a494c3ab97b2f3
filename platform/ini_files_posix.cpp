// Replacing a profile file safely on POSIX: a temporary file beside the
// target, renamed over it, so a reader sees the old or the new content and
// never a part. Not flushed to disk, as Windows does not flush its private
// profiles either: a flush per write held the receiver (which writes the
// message profiles before it acknowledges a frame) for up to seconds while the
// disk was busy.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ini_engine.h"

namespace qx {
namespace ini {
namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

int ReplaceFileContent(const char* path, const char* data, size_t size) {
  // Write through a symbolic link to the file it names.
  char target[PATH_MAX];
  if (std::strlen(path) >= sizeof target) return 0;
  std::strcpy(target, path);
  char resolved[PATH_MAX];
  struct stat linkInfo;
  if (::lstat(path, &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode) && ::realpath(path, resolved))
    std::strcpy(target, resolved);

  // A read-only file stays as it is, as under Windows: one without any write
  // permission (the read-only attribute's counterpart, so also for root), or
  // one this process may not write.
  struct stat old;
  bool exists = ::stat(target, &old) == 0;
  if (exists && ((old.st_mode & 0222) == 0 || ::access(target, W_OK) != 0)) return 0;

  static std::atomic<unsigned> counter{0};
  char temp[PATH_MAX];
  int n = std::snprintf(temp, sizeof temp, "%s.%ld.%u.tmp", target, static_cast<long>(::getpid()),
                        counter.fetch_add(1));
  if (n < 0 || static_cast<size_t>(n) >= sizeof temp) return 0;
  int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  bool ok = true;
  if (exists) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, data, size);
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp, target) == 0;
  if (!ok) ::unlink(temp);
  return ok ? 1 : 0;
}

}  // namespace ini
}  // namespace qx
