// Which C++ ABI a plug-in module was built in, read from the file alone
// (nothing is loaded): the host's classes it imports carry Microsoft's
// decorated names ("?Create@CBlackText@@...") or g++'s ("_ZN10CBlackText...").
// Reads PE (the Win32 DLL) and ELF (the native .so) files.
#pragma once

#include <string>

namespace qxhost {

struct ModuleAbi {
  bool readable = false;   // a PE or ELF file whose imports could be read
  int microsoftNames = 0;  // imported names starting with '?'
  int gnuNames = 0;        // imported names starting with "_Z"
  std::string example;     // one imported C++ name, of a host class where there is one
  bool exampleIsHostClass = false;
  std::string from;     // PE: the module it is imported from
  std::string problem;  // why the file could not be read
};

ModuleAbi ReadModuleAbi(const std::string& path);

// One line for --version: "QXPANELLINK.DLL: Microsoft C++ ABI (imports
// ?Create@CBlackText@@... from Viroror.exe)", or what is wrong with the file.
std::string DescribeModuleAbi(const std::string& path);

}  // namespace qxhost
