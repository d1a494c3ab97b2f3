// Where bare message profile names land natively: the profile system
// directory, which the event tests point at their scratch directory.
#include <string>

#include "tests/unit/events_test_fixture.h"

namespace qxevents {

std::string MessageProfilePath(const std::string& scratchDir, const char* bareName) {
  return scratchDir + "/" + bareName;
}

}  // namespace qxevents
