// The platform part of the command-line split tests: the OS's own split,
// where it has one.
#pragma once

#include <string>
#include <vector>

namespace qxcmdtest {

// The OS's own split of a command line; false where the OS has none.
bool OsSplitCommandLine(const char* commandLine, std::vector<std::string>* args);

}  // namespace qxcmdtest
