// The pipe client on POSIX: a Unix-domain stream socket (its waits for an
// answer are pipe_client.cpp's).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "standin/pipe/pipe_client.h"
#include "standin/pipe/pipe_support.h"
#include "standin/pipe/pipe_transfer.h"
#include "standin/pipe/socket_posix.h"

namespace qxhost {

namespace {

// Keeps the socket descriptor itself in the client's opaque handle_, cast through intptr_t, with
// -1 for no connection because 0 is a valid descriptor. Connect stores it, Send and the receive
// under the portable waits read it, and Close puts -1 back, so closing twice does no harm.
int Fd(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
void* Handle(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd)); }

}  // namespace

PipeClient::PipeClient() : handle_(Handle(-1)) {}

PipeClient::~PipeClient() { Close(); }

bool PipeClient::Connect(const std::string& name, int) {
  Close();
  std::string address = PipeAddress(name, false, &error_);
  if (address.empty()) return false;
  sockaddr_un sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, address.c_str(), address.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // The service's backlog holds a connection while it serves another client.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // The message is built before close, which may change errno.
    error_ = address + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Stored only once connected; until here the failure paths must close fd themselves.
  handle_ = Handle(fd);
  return true;
}

bool PipeClient::Send(const std::string& data) {
  int fd = Fd(handle_);
  size_t sent = 0;
  while (fd >= 0 && sent < data.size()) {
    // MSG_NOSIGNAL turns a vanished service into an error return instead of a SIGPIPE that could
    // end the process. A send may take only part: if 4 of 10 bytes go, the next pass sends 6 from
    // offset 4.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::strerror(errno);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  // Without a connection the loop is skipped and this gives false, leaving error_ as it was.
  return fd >= 0;
}

void PipeClient::Close() {
  int fd = Fd(handle_);
  if (fd >= 0) ::close(fd);
  handle_ = Handle(-1);
}

bool ServiceConnectionOpen(void* handle) { return Fd(handle) >= 0; }

Received ReceiveFromService(void* handle, char* buffer, size_t size, int waitMs, size_t* got) {
  return ReceiveWithin(Fd(handle), buffer, size, waitMs, got);
}

}  // namespace qxhost
