// Natively there is no OS split of a command line to set the table against.
#include "tests/unit/platform_command_line_test.h"

namespace qxcmdtest {

bool OsSplitCommandLine(const char*, std::vector<std::string>*) { return false; }

}  // namespace qxcmdtest
