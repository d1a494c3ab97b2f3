// Which C++ ABI a plug-in module was built in, read from the file alone
// (nothing is loaded): the host's classes it imports carry Microsoft's
// decorated names ("?Create@CBlackText@@...") or g++'s ("_ZN10CBlackText...").
// Reads PE (the Win32 DLL) and ELF (the native .so) files. No C++ library:
// the Microsoft-ABI host reads the module it loaded with it too.
#pragma once

#include <cstddef>

namespace qxhost {

struct ModuleAbi {
  bool readable = false;   // a PE or ELF file whose imports could be read
  int microsoftNames = 0;  // imported names starting with '?'
  int gnuNames = 0;        // imported names starting with "_Z"
  char example[513] = "";  // one imported C++ name, of a host class where there is one
  bool exampleIsHostClass = false;
  char from[513] = "";       // PE: the module it is imported from
  const char* problem = "";  // why the file could not be read
};

ModuleAbi ReadModuleAbi(const char* path);

// One line for --version and the host's start: "QXPANELLINK.DLL: Microsoft
// C++ ABI (imports ?Create@CBlackText@@... from Viroror.exe)", or what is
// wrong with the file; cut to `size` bytes with the terminator.
void DescribeModuleAbi(const char* path, char* text, size_t size);

// Room for any such line of a path up to 1,024 characters.
constexpr size_t kModuleAbiTextSize = 2200;

// The hosts' start-up line on standard error, once the plug-in is loaded:
// "Viroror: loaded the plug-in FILE: Microsoft C++ ABI (...)", FILE being
// the full path the system took (a bare name may be found elsewhere than in
// the current directory).
void PrintLoadedPlugin(const char* program, const char* file);

}  // namespace qxhost
