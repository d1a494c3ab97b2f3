// POSIX streams are byte streams already.
#include "standin/console.h"

namespace qxhost {

void UseBinaryOutput() {}

}  // namespace qxhost
