// The module entry handler, called by the Windows loader.
#include <windows.h>

#include "plugin/entry.h"

extern "C" PLUGIN_API BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) OnProcessAttach(module);
  return TRUE;
}
