// The host's profile access over the platform's private-profile functions.
// A bare file name is taken from the host's current directory (never from the
// profile system directory), so the plug-in's profile sits beside its files.
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/CUserProfile.h"
#include "platform/platform.h"

namespace {

// True when `file` names a directory of its own (absolute or relative).
bool HasDirectoryPart(const char* file) {
  if (std::strchr(file, qx::kPathSeparator) || std::strchr(file, '/')) return true;
  bool windowsPaths = qx::kPathSeparator == '\\';
  return windowsPaths && file[0] && file[1] == ':';
}

// Whether the profile can be read, or does not exist yet and can be created,
// as the OS's profile service takes it: a read-only file opens, and only the
// writes to it fail. A directory reads as nothing (also where the C library
// opens one) and does not open. A file created only for the test is removed
// again, so an unused profile leaves nothing behind.
bool CanUseFile(const char* path) {
  if (std::FILE* f = std::fopen(path, "rb")) {
    char first;
    bool readable = std::fread(&first, 1, 1, f) == 1 || !std::ferror(f);
    std::fclose(f);
    return readable;
  }
  if (qx::FileExists(path)) return false;  // there, but not readable
  std::FILE* f = std::fopen(path, "ab");
  if (!f) return false;
  std::fclose(f);
  std::remove(path);
  return true;
}

}  // namespace

CUserProfile::CUserProfile(const char* file, int mode) : mode_(mode), open_(0) {
  path_[0] = '\0';
  if (!file || !*file) return;
  int needed = HasDirectoryPart(file)
                   ? std::snprintf(path_, sizeof path_, "%s", file)
                   : std::snprintf(path_, sizeof path_, ".%c%s", qx::kPathSeparator, file);
  // A cut name would be another file: such a profile stays unopenable.
  if (needed < 0 || static_cast<size_t>(needed) >= sizeof path_) path_[0] = '\0';
}

CUserProfile::~CUserProfile() { CloseProfile(); }

int CUserProfile::OpenProfile() {
  if (!open_ && path_[0] && CanUseFile(path_)) open_ = 1;
  return open_;
}

int CUserProfile::ReadProfileInt(const char* section, const char* key, long defaultValue,
                                 long* out) {
  if (!open_ || !out) return 0;
  int fallback = defaultValue > INT_MAX   ? INT_MAX
                 : defaultValue < INT_MIN ? INT_MIN
                                          : static_cast<int>(defaultValue);
  *out = qx::GetPrivateProfileInt(section, key, fallback, path_);
  return 1;
}

int CUserProfile::WriteProfileInt(const char* section, const char* key, long value) {
  if (!open_) return 0;
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  return qx::WritePrivateProfileString(section, key, text, path_) ? 1 : 0;
}

int CUserProfile::ReadProfileString(const char* section, const char* key, const char* defaultValue,
                                    unsigned long size, char* out) {
  if (!open_ || !out || size == 0) return 0;
  unsigned outSize = size > UINT_MAX ? UINT_MAX : static_cast<unsigned>(size);
  qx::GetPrivateProfileString(section, key, defaultValue ? defaultValue : "", out, outSize, path_);
  return 1;
}

int CUserProfile::WriteProfileStringA(const char* section, const char* key, char* value) {
  if (!open_) return 0;
  return qx::WritePrivateProfileString(section, key, value, path_) ? 1 : 0;
}

int CUserProfile::CloseProfile() {
  open_ = 0;
  return 1;
}
