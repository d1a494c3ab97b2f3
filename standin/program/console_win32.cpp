// Win32: standard output and error in binary mode.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "standin/program/console.h"

namespace qxhost {

void UseBinaryOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace qxhost
