// Included ahead of every source of the Microsoft-ABI build of the module.
#pragma once

// In C++11 the mingw headers (and libstdc++'s) would switch to mingw's own
// printf family, which needs more of mingw's runtime. Fixed to msvcrt's
// before any header decides; snprintf keeps C99 truncation via libmingwex.
#define __USE_MINGW_ANSI_STDIO 0
#include <_mingw.h>

// The mingw headers drop their data-import macro when the compiler is not
// g++; msvcrt's variables (_timezone, ...) need it.
#ifndef __MINGW_IMPORT
#define __MINGW_IMPORT extern __declspec(dllimport)
#endif

#include <stdio.h>
