// The Microsoft-ABI host has no port table: a port name opens the device of
// that name.
#include "standin/serial/comm_port_device.h"

namespace qxhost {

void ResolvePortFile(const char* port, char* file) {
  if (!port || !PortDeviceFile(port, file)) file[0] = '\0';
}

}  // namespace qxhost
