// Under Win32: where bare message profile names land (the Windows
// directory), and the kinds of entry a Win32 program can put into LOG.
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

bool MakeEntry(EntryKind kind, const std::string& path) {
  switch (kind) {
    case EntryKind::File:
      qxtest::WriteFile(path, "older\n");
      return true;
    case EntryKind::Directory:
      return CreateDirectoryA(path.c_str(), nullptr) != 0;
    case EntryKind::DanglingLink:
    case EntryKind::Fifo:
    case EntryKind::UnreadableFile:
      return false;
  }
  return false;
}

}  // namespace qxevents
