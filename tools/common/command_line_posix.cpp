// The words of the help texts on POSIX systems.
#include "tools/common/command_line.h"

namespace qxtools {

const PlatformWords kPlatform = {false, "/dev/ttyUSB0", "COM2=/dev/ttyUSB0", "/"};

}  // namespace qxtools
