// The host's profile (INI file) access, used on the stack for one batch of
// accesses. Never shared between threads.
#pragma once

#include "host/host_api.h"

class HOST_API CUserProfile {
 public:
  CUserProfile(const char* file, int mode);
  ~CUserProfile();

  int OpenProfile();  // non-zero when the profile can be used
  int ReadProfileInt(const char* section, const char* key, long defaultValue, long* out);
  int WriteProfileInt(const char* section, const char* key, long value);
  // Copies the value or the default, cut to `size` bytes including the terminator.
  int ReadProfileString(const char* section, const char* key, const char* defaultValue,
                        unsigned long size, char* out);
  int WriteProfileStringA(const char* section, const char* key, char* value);
  int CloseProfile();

 private:
  char path_[272];
  [[maybe_unused]] int mode_;  // the access mode; the stand-in knows only one
  int open_;
};
