// The module entry handler. POSIX loaders have none, so a load-time
// constructor calls it with the process-attach reason.
#include "plugin/entry.h"

namespace {
constexpr unsigned long kProcessAttach = 1;
}

extern "C" PLUGIN_API int DllMain(void* module, unsigned long reason, void*) {
  if (reason == kProcessAttach) OnProcessAttach(module);
  return 1;
}

__attribute__((constructor)) static void AttachOnLoad() {
  DllMain(nullptr, kProcessAttach, nullptr);
}
