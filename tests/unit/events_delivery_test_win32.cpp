// Where bare message profile names land under Win32: the Windows directory.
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

}  // namespace qxevents
