// The words of the help texts on Windows.
#include "tools/common/command_line.h"

namespace qxtools {

const PlatformWords kPlatform = {true, "COM2", "COM2=COM5", "\\"};

}  // namespace qxtools
