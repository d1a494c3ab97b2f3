// Where the pipe service's socket lives on POSIX.
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standin/pipe/pipe_support.h"

namespace qxhost {

namespace {

// The directory must be ours alone: a real directory, our own, mode 0700.
bool PrivateDirectory(const std::string& dir, bool create, std::string* error) {
  // An existing directory is no error here, because the checks below judge it in either case.
  // Without create, a missing directory fails at lstat.
  if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // lstat doesn't follow links, so a symlink in the directory's place fails the S_ISDIR test.
  if (::lstat(dir.c_str(), &st) != 0) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  // The mask 077 covers all group and other bits: 0700 passes, 0750 doesn't.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *error = dir + ": not a private directory of this user";
    return false;
  }
  return true;
}

}  // namespace

std::string PipeAddress(const std::string& name, bool create, std::string* error) {
  std::string ignored;
  // Lets the code below write *error without testing for null each time.
  if (!error) error = &ignored;
  if (!ValidPipeName(name)) {
    *error = "invalid pipe name '" + name + "'";
    return "";
  }
  std::string dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or unset value falls back to a folder under /tmp that carries the user id.
  if (runtime && runtime[0] == '/') {
    dir = std::string(runtime) + "/qxpipe";
  } else {
    dir = "/tmp/qxpipe-" + std::to_string(::geteuid());
  }
  if (!PrivateDirectory(dir, create, error)) return "";
  std::string address = dir + "/" + name;
  // Equal length is refused too, since sun_path also needs room for the terminating zero.
  if (address.size() >= sizeof(sockaddr_un::sun_path)) {
    *error = address + ": path too long for a socket";
    return "";
  }
  return address;
}

}  // namespace qxhost
