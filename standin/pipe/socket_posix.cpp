// A bounded receive on a Unix-domain stream socket.
#include "standin/pipe/socket_posix.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace qxhost {

// Polls and then receives, going round again on EINTR or EAGAIN under one deadline made before the
// loop; *got stays 0 unless Data is returned, a failed poll counts as Quiet, and the peer's
// orderly end as Closed.
Received ReceiveWithin(int fd, char* buffer, size_t size, int waitMs, size_t* got) {
  *got = 0;
  PipeDeadline deadline(waitMs);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, deadline.RemainingMs());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Received::Quiet;
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return Received::Closed;
    *got = static_cast<size_t>(n);
    return Received::Data;
  }
}

}  // namespace qxhost
