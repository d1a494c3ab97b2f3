// The loader's entry point of a Microsoft-ABI DLL linked without Microsoft's
// C++ runtime: static constructors on attach, then DllMain; static
// destructors on detach. The runtime pieces are in msvcrt_runtime_msvcabi.cpp.
// Compiled only into the Microsoft-ABI build of the plug-in module.
#include <windows.h>

#include "platform/msvcrt_runtime_msvcabi.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    QxRunStaticConstructors();
    if (!DllMain(module, reason, reserved)) {
      QxRunExitFunctions();
      return FALSE;
    }
    return TRUE;
  }
  BOOL result = DllMain(module, reason, reserved);
  if (reason == DLL_PROCESS_DETACH) QxRunExitFunctions();
  return result;
}
