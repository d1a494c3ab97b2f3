// Pipe-name checks.
#include "standin/pipe/pipe_support.h"

namespace qxhost {

bool ValidPipeName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 80) return false;
  return name.find_first_of("/\\") == std::string::npos;
}

}  // namespace qxhost
