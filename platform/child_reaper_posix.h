// The reaper of children whose handle was closed while they ran: one thread
// for all of them, started with the first. It waits for exactly those pids,
// never for "any child", so children the host program starts by other means
// (popen, posix_spawn, its own fork) keep their exit statuses.
#pragma once

#include <sys/types.h>

namespace qx {

// Hands a child of ours that has not been waited for to the reaper, which
// waits for it once it ends, so that no zombie stays. Thread-safe.
void HandToReaper(pid_t pid);

}  // namespace qx
