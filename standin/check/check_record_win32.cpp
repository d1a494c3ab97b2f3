// The PC's name on Windows: its NetBIOS name, as the System settings show it.
#include <windows.h>

#include "standin/check/check_record.h"

namespace qxhost {

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? name : "";
}

}  // namespace qxhost
