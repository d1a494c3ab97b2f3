// Under Win32: where bare message profile names land (the Windows
// directory); a Win32 program can put no links, FIFOs or unreadable files
// into LOG (the end-to-end tests put them there for the host under Wine).
#include <windows.h>

#include <string>

#include "tests/unit/events_test_fixture.h"

namespace qxevents {

std::string MessageProfilePath(const std::string&, const char* bareName) {
  char directory[MAX_PATH];
  UINT length = GetWindowsDirectoryA(directory, sizeof directory);
  if (length == 0 || length >= sizeof directory) return bareName;
  return std::string(directory) + "\\" + bareName;
}

bool MakeSpecialEntry(EntryKind, const std::string&) { return false; }

}  // namespace qxevents
