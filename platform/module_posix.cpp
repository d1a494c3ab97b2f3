// The module's file name on POSIX: the loader's map of the module that holds
// the caller's code, found with dladdr.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/module.h"

namespace qx {

namespace {

int CopyCut(const char* text, char* out, size_t outSize) {
  size_t length = std::strlen(text);
  if (length >= outSize) length = outSize - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace

// The module is the one holding the caller's code: its return address is
// looked up, so the answer stays right even when the call was bound to a copy
// of this function in another module (the host program exports its own).
__attribute__((noinline)) int ModuleFileName(void*, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = '\0';
  void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(caller, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return 0;
  char path[PATH_MAX];
  if (!map || !map->l_name || map->l_name[0] == '\0') {
    // The main program: the loader knows it under no name of its own.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return CopyCut(path, out, outSize);
  }
  if (realpath(map->l_name, path)) return CopyCut(path, out, outSize);
  return CopyCut(map->l_name, out, outSize);
}

}  // namespace qx
