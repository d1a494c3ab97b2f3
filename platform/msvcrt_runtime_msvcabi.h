// The runtime pieces a Microsoft-ABI module needs when it is linked without
// Microsoft's C++ runtime (platform/msvcrt_runtime_msvcabi.cpp), for the
// entry points of a DLL (msvcrt_startup_msvcabi.cpp) and of a program.
#pragma once

// Runs the module's static constructors, in the linker's order.
void QxRunStaticConstructors();

// Runs what atexit registered (static destructors), newest first, once.
void QxRunExitFunctions();
