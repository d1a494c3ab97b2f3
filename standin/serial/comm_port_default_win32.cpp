// The device of an unmapped port name on Win32: the name itself.
#include <string>

#include "standin/serial/comm_port.h"

namespace qxhost {

std::string DefaultPortDevice(const std::string& name) { return name; }

}  // namespace qxhost
