// The module's file name on Win32: GetModuleFileName of the handle the loader
// passed, or of the module that holds this code.
#include <windows.h>

#include "platform/module.h"

namespace qx {

int ModuleFileName(void* module, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = '\0';
  HMODULE handle = static_cast<HMODULE>(module);
  if (!handle && !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     reinterpret_cast<LPCSTR>(&ModuleFileName), &handle))
    return 0;
  DWORD size = outSize > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(outSize);
  DWORD length = GetModuleFileNameA(handle, out, size);
  if (length == 0) {
    out[0] = '\0';
    return 0;
  }
  if (length >= size) length = size - 1;  // cut: older systems leave it unterminated
  out[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace qx
