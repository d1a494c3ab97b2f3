// The pipe client on POSIX: a Unix-domain stream socket.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "standin/pipe/pipe_client.h"
#include "standin/pipe/pipe_support.h"

namespace qxhost {

namespace {

using Clock = std::chrono::steady_clock;

int Fd(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
void* Handle(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd)); }

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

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
    error_ = address + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  handle_ = Handle(fd);
  return true;
}

bool PipeClient::Send(const std::string& data) {
  int fd = Fd(handle_);
  size_t sent = 0;
  while (fd >= 0 && sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::strerror(errno);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return fd >= 0;
}

bool PipeClient::ReceiveLine(std::string* line, int timeoutMs) {
  int fd = Fd(handle_);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    if (fd < 0) break;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      error_ = "no answer in time";
      break;
    }
    char buffer[1024];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "the service closed the connection";
      break;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
  *line = pending_;
  return false;
}

bool PipeClient::WaitClosed(int timeoutMs) {
  int fd = Fd(handle_);
  if (fd < 0) return true;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[1024];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return true;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

void PipeClient::Close() {
  int fd = Fd(handle_);
  if (fd >= 0) ::close(fd);
  handle_ = Handle(-1);
}

}  // namespace qxhost
