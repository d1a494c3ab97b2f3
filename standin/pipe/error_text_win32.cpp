// The system's texts for error codes.
#include <string>

#include "standin/pipe/overlapped_win32.h"

namespace qxhost {

std::string ErrorText(DWORD error) {
  char text[512] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' '))
    text[--n] = '\0';
  if (n == 0) return "error " + std::to_string(error);
  return text;
}

}  // namespace qxhost
