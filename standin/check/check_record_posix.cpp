// The PC's name on POSIX: the host name.
#include <unistd.h>

#include "standin/check/check_record.h"

namespace qxhost {

std::string ComputerName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace qxhost
