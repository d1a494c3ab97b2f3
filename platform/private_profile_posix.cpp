// Private profiles on POSIX: the same semantics as the Win32 service, in our
// own engine (ini_engine.h), one call at a time, with bare names resolved to
// the profile system directory.
#include <limits.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "platform/ini_engine.h"
#include "platform/private_profile.h"

namespace qx {

// Calls are serialised, so two threads changing the same file never lose one
// another's change.

namespace {

pthread_mutex_t g_profileMutex = PTHREAD_MUTEX_INITIALIZER;
// The system directory is a property of the process, as the Windows
// directory is: it lives in the environment, so the host's setting reaches
// every module's copy of this code.
constexpr const char* kSystemDirectoryVariable = "QX_SYSTEM_DIR";

class ProfileGuard {
 public:
  ProfileGuard() { pthread_mutex_lock(&g_profileMutex); }
  ~ProfileGuard() { pthread_mutex_unlock(&g_profileMutex); }
};

// The file a profile name stands for: a bare name lies in the system
// directory. False when the name does not fit.
bool ResolveProfile(const char* file, char* out, size_t outSize) {
  if (!file || !file[0]) return false;
  const char* systemDirectory = std::getenv(kSystemDirectoryVariable);
  if (std::strchr(file, '/') || !systemDirectory || !systemDirectory[0]) {
    if (std::strlen(file) >= outSize) return false;
    std::strcpy(out, file);
    return true;
  }
  size_t dirLength = std::strlen(systemDirectory);
  bool slash = systemDirectory[dirLength - 1] == '/';
  if (dirLength + 1 + std::strlen(file) >= outSize) return false;  // never lands elsewhere
  std::strcpy(out, systemDirectory);
  if (!slash) std::strcat(out, "/");
  std::strcat(out, file);
  return true;
}

}  // namespace

int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file) {
  ProfileGuard guard;
  char path[PATH_MAX];
  if (!ResolveProfile(file, path, sizeof path)) return 0;
  return ini::WriteString(path, section, key, value);
}

unsigned GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* out, unsigned outSize, const char* file) {
  ProfileGuard guard;
  char path[PATH_MAX];
  bool resolved = ResolveProfile(file, path, sizeof path);
  return ini::GetString(resolved ? path : nullptr, section, key, defaultValue, out, outSize);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
  ProfileGuard guard;
  char path[PATH_MAX];
  if (!ResolveProfile(file, path, sizeof path)) return defaultValue;
  return ini::GetInt(path, section, key, defaultValue);
}

// Called by the host before any plug-in thread runs.
void SetProfileSystemDirectory(const char* directory) {
  ProfileGuard guard;
  if (directory && directory[0])
    setenv(kSystemDirectoryVariable, directory, 1);
  else
    unsetenv(kSystemDirectoryVariable);
}

}  // namespace qx
