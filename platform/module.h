// The file name of the loaded module. Backends: module_win32.cpp,
// module_posix.cpp.
#pragma once

#include <cstddef>

namespace qx {

// Full file name of the module that holds this code (Win32: of `module`, the
// handle the loader passed to the entry handler; POSIX: found from a code
// address, `module` is ignored). Returns 0 on failure; the text is cut to fit.
int ModuleFileName(void* module, char* out, size_t outSize);

}  // namespace qx
