// A bounded receive on a Unix-domain stream socket, shared by the pipe
// service and its client (POSIX's counterpart of overlapped_win32.h).
#pragma once

#include <cstddef>

#include "standin/pipe/pipe_transfer.h"

namespace qxhost {

// Receives up to `size` bytes within waitMs; an interrupted or empty wake-up
// (EINTR, EAGAIN) waits on for the rest of the time.
Received ReceiveWithin(int fd, char* buffer, size_t size, int waitMs, size_t* got);

}  // namespace qxhost
