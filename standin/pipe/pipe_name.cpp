// Pipe-name checks on strings.
#include "standin/pipe/pipe_support.h"

namespace qxhost {

bool ValidPipeName(const std::string& name) {
  return name.find('\0') == std::string::npos && ValidPipeName(name.c_str());
}

}  // namespace qxhost
