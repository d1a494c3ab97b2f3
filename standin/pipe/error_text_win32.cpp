// The system's texts for error codes, as strings.
#include <string>

#include "standin/pipe/overlapped_win32.h"

namespace qxhost {

std::string ErrorText(DWORD error) {
  char text[512];
  FormatErrorText(error, text, sizeof text);
  return text;
}

}  // namespace qxhost
