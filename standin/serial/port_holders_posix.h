// The processes other than this one that hold a device open, as
// "1234 (qxhost)": what the host and qxcheck name when a port is taken
// (Linux: the /proc/<pid>/fd links; nothing where there is no /proc).
#pragma once

#include <string>
#include <vector>

namespace qxhost {

std::vector<std::string> PortHolders(const std::string& device);

// The holders as one text: "process 1234 (qxhost), 5678 (minicom)"; "" when
// none is known.
std::string PortHoldersText(const std::string& device);

}  // namespace qxhost
