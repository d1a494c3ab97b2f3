// The version a Windows module carries in its version resource, read from
// the file alone (nothing is loaded): what Explorer shows as its details.
#pragma once

#include <string>

namespace qxhost {

struct ModuleVersion {
  std::string fileVersion;     // "1.0.0"
  std::string productVersion;  // "1.0.0", or with "+g<commit>" for a build between releases
  std::string description;     // "QX Panel Link plug-in, Microsoft C++ ABI, for the host"
};

// Empty fields where the file has no version resource (a native module) or
// cannot be read.
ModuleVersion ReadModuleVersion(const std::string& path);

}  // namespace qxhost
