// The name of the pipe service's pipe on Win32.
#include <string>

#include "standin/pipe/pipe_support.h"

namespace qxhost {

std::string PipeAddress(const std::string& name, bool, std::string* error) {
  if (!ValidPipeName(name)) {
    if (error) *error = "invalid pipe name '" + name + "'";
    return "";
  }
  return "\\\\.\\pipe\\" + name;
}

}  // namespace qxhost
