// POSIX streams are byte streams already.
#include "standin/program/console.h"

namespace qxhost {

void UseBinaryOutput() {}

}  // namespace qxhost
