// The wall clock every time reading goes through: the table's entry.
#include "platform/clock.h"

#include "platform/os_calls.h"

namespace qx {

int64_t EpochSeconds() { return g_osCalls.epochSeconds.load()(); }

}  // namespace qx
