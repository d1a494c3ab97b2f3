// The program entry of the Microsoft-ABI host, linked without Microsoft's C++
// runtime: the module's static constructors (the same runtime pieces as the
// plug-in module's), the command line from msvcrt, main, and the end.
#include <windows.h>

#include <cstdio>

#include "platform/msvcrt_runtime_msvcabi.h"

// msvcrt's split of the command line; the last argument is its start-up info
// ({int newmode}), which it reads only.
extern "C" int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expandWildcards,
                                     void* startupInfo);

int main(int argc, char** argv);

extern "C" void __cdecl mainCRTStartup() {
  QxRunStaticConstructors();
  int argc = 0;
  char** argv = nullptr;
  char** env = nullptr;
  int startupInfo[1] = {0};
  if (__getmainargs(&argc, &argv, &env, 0, startupInfo) < 0) ExitProcess(255);
  int code = main(argc, argv);
  std::fflush(nullptr);
  QxRunExitFunctions();
  ExitProcess(static_cast<UINT>(code));
}
