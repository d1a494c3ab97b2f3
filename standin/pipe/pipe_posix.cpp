// CPipeService and CNamedPipe on POSIX: a Unix-domain stream socket in the
// user's private directory; each instance of the pipe takes one client at a
// time from the socket its first instance listens on. The request and answer
// loops over these transfers are pipe_requests.cpp's.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/CPipeService.h"
#include "standin/pipe/pipe_support.h"
#include "standin/pipe/pipe_transfer.h"
#include "standin/pipe/socket_posix.h"
#include "standin/program/status_output.h"

namespace {

constexpr int kConnectWaitMs = 1000;

struct PipeState {
  int fd = -1;  // the connected client
};

// Gives the service access to its pipe's state.
class HostNamedPipe : public CNamedPipe {
 public:
  PipeState& state() { return *static_cast<PipeState*>(impl_); }
};

struct ServiceState {
  std::string name;
  std::string address;
  int listenFd = -1;
  bool ownsSocket = false;  // the first instance: it made the socket and removes it
  dev_t fileDevice = 0;     // the socket file it bound, to remove that one only
  ino_t fileInode = 0;
  HostNamedPipe pipe;
};

ServiceState* Service(void* impl) { return static_cast<ServiceState*>(impl); }
PipeState* Pipe(void* impl) { return static_cast<PipeState*>(impl); }

bool Fill(sockaddr_un* sa, const std::string& address) {
  std::memset(sa, 0, sizeof *sa);
  sa->sun_family = AF_UNIX;
  if (address.size() >= sizeof sa->sun_path) return false;
  std::memcpy(sa->sun_path, address.c_str(), address.size() + 1);
  return true;
}

// True when some process accepts connections at `address`.
bool SomeoneListens(const sockaddr_un& sa) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool listening = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return listening;
}

// Removes the socket file at `s->address` when it is still the one bound.
void RemoveSocketFile(ServiceState* s) {
  struct stat st;
  if (::lstat(s->address.c_str(), &st) == 0 && st.st_dev == s->fileDevice &&
      st.st_ino == s->fileInode)
    ::unlink(s->address.c_str());
  s->fileInode = 0;
}

// Accepts a waiting client into the instance's pipe; false when none waits.
bool TakeClient(ServiceState* s) {
  int fd = ::accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return false;
  s->pipe.state().fd = fd;
  return true;
}

int Listen(const std::string& address, std::string* error) {
  sockaddr_un sa;
  if (!Fill(&sa, address)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (bound != 0 && errno == EADDRINUSE) {
    // A socket file left by an ended host is replaced; a live one is not.
    if (SomeoneListens(sa)) {
      *error = "another host serves " + address;
      ::close(fd);
      return -1;
    }
    ::unlink(address.c_str());
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  if (bound != 0 || ::listen(fd, 8) != 0) {
    *error = address + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// --- CNamedPipe ------------------------------------------------------------

CNamedPipe::CNamedPipe() : impl_(new PipeState) {}

CNamedPipe::~CNamedPipe() {
  Disconnect();
  delete Pipe(impl_);
}

int CNamedPipe::IsConnected() { return Pipe(impl_)->fd >= 0 ? 1 : 0; }

int CNamedPipe::Disconnect() {
  PipeState* s = Pipe(impl_);
  if (s->fd >= 0) ::close(s->fd);
  s->fd = -1;
  return 1;
}

// --- CPipeService ------------------------------------------------------------

CPipeService::CPipeService() : CPipeService(qxhost::kDefaultPipeName) {}

CPipeService::CPipeService(const char* name) : impl_(new ServiceState) {
  ServiceState* s = Service(impl_);
  s->name = name ? name : "";
  std::string error;
  s->address = qxhost::PipeAddress(s->name, true, &error);
  if (!s->address.empty()) s->listenFd = Listen(s->address, &error);
  struct stat st;
  if (s->listenFd >= 0 && ::stat(s->address.c_str(), &st) == 0) {
    s->fileDevice = st.st_dev;
    s->fileInode = st.st_ino;
  }
  s->ownsSocket = s->listenFd >= 0;
  if (s->listenFd < 0) {
    s->address.clear();
    std::fprintf(stderr, "Cannot serve the pipe %s: %s\n", s->name.c_str(), error.c_str());
  }
}

CPipeService::CPipeService(CPipeService* first) : impl_(new ServiceState) {
  ServiceState* s = Service(impl_);
  const ServiceState* f = Service(first->impl_);
  s->name = f->name;
  s->address = f->address;
  s->listenFd = f->listenFd;
}

CPipeService::~CPipeService() {
  ServiceState* s = Service(impl_);
  if (s->ownsSocket) {
    ::close(s->listenFd);
    if (s->fileInode) RemoveSocketFile(s);
  }
  delete s;
}

int CPipeService::IsListening() { return Service(impl_)->listenFd >= 0 ? 1 : 0; }

int CPipeService::AwaitClient() {
  ServiceState* s = Service(impl_);
  if (s->pipe.IsConnected()) return 1;
  if (s->listenFd < 0) return 0;
  for (;;) {
    pollfd p{s->listenFd, POLLIN, 0};
    int ready = ::poll(&p, 1, -1);
    if (ready < 0 && errno != EINTR) return 0;
    if (ready > 0 && (p.revents & POLLNVAL)) return 0;
    if (ready > 0 && TakeClient(s)) return 1;
    // Another instance took the client, or accepting failed (no descriptor
    // left, say): do not spin on a socket that stays readable.
    if (ready > 0 && errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
      ::usleep(100 * 1000);
  }
}

void CPipeService::EndService() {
  ServiceState* s = Service(impl_);
  if (s->ownsSocket && s->fileInode) RemoveSocketFile(s);
}

int CPipeService::Show(const char* text) { return qxhost::PrintStatusLine(text); }

CNamedPipe* CPipeService::Pipe() { return &Service(impl_)->pipe; }

int CPipeService::WaitForConn() {
  ServiceState* s = Service(impl_);
  if (s->pipe.IsConnected()) return 1;
  if (s->listenFd < 0) {
    ::usleep(kConnectWaitMs * 1000);  // nothing to serve: do not spin
    return 0;
  }
  pollfd p{s->listenFd, POLLIN, 0};
  if (::poll(&p, 1, kConnectWaitMs) <= 0) return 0;
  return TakeClient(s) ? 1 : 0;
}

// --- The transfers of the portable request loops (pipe_requests.cpp) ----------

namespace qxhost {

Received ReceiveFromClient(CNamedPipe* pipe, char* buffer, size_t size, int waitMs, size_t* got) {
  *got = 0;
  int fd = Pipe(PipeAccess::Impl(pipe))->fd;
  if (fd < 0) return Received::Closed;
  return ReceiveWithin(fd, buffer, size, waitMs, got);
}

size_t SendToClient(CNamedPipe* pipe, const char* data, size_t size, int waitMs) {
  int fd = Pipe(PipeAccess::Impl(pipe))->fd;
  if (fd < 0) return 0;
  PipeDeadline deadline(waitMs);
  for (;;) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, deadline.RemainingMs()) <= 0) return 0;
      continue;
    }
    return 0;  // the client is gone
  }
}

}  // namespace qxhost
