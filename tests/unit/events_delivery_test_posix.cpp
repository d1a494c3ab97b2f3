// Natively: where bare message profile names land (the profile system
// directory, which the event tests point at their scratch directory), and
// the entries beyond files and folders that can hold a name in LOG.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/unit/events_test_fixture.h"

namespace qxevents {

std::string MessageProfilePath(const std::string& scratchDir, const char* bareName) {
  return scratchDir + "/" + bareName;
}

bool MakeSpecialEntry(EntryKind kind, const std::string& path) {
  switch (kind) {
    case EntryKind::DanglingLink:
      return ::symlink("nowhere", path.c_str()) == 0;
    case EntryKind::Fifo:
      return ::mkfifo(path.c_str(), 0644) == 0;
    case EntryKind::UnreadableFile:
      qxtest::WriteFile(path, "older\n");
      return ::chmod(path.c_str(), 0) == 0;
    default:
      return false;
  }
}

}  // namespace qxevents
