// The bounded transfers that the pipe's portable loops (pipe_requests.cpp for
// the service, pipe_client.cpp for its client) ask of the platform
// (pipe_<platform>.cpp, pipe_client_<platform>.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/CPipeService.h"
#include "platform/clock.h"

namespace qxhost {

// A moment `ms` from now on the platform's monotonic clock (no C++ library:
// the Microsoft-ABI host has the service's loops too).
class PipeDeadline {
 public:
  explicit PipeDeadline(int ms)
      : end_(qx::MonotonicMs() + static_cast<uint32_t>(ms < 0 ? 0 : ms)) {}
  // Milliseconds until the deadline, 0 once it has passed.
  int RemainingMs() const {
    int32_t left = static_cast<int32_t>(end_ - qx::MonotonicMs());
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  uint32_t end_;
};

// What one bounded receive gave: bytes, nothing in time, or the other end closed.
enum class Received { Data, Quiet, Closed };

// --- The service's end of a connected pipe instance ---------------------------

// Receives up to `size` bytes from the instance's client within waitMs.
Received ReceiveFromClient(CNamedPipe* pipe, char* buffer, size_t size, int waitMs, size_t* got);
// Sends some of `size` bytes to the client within waitMs; the count sent, 0
// when the client is gone or took nothing in time.
size_t SendToClient(CNamedPipe* pipe, const char* data, size_t size, int waitMs);

// The platform's state behind a pipe object.
struct PipeAccess : CNamedPipe {
  static void* Impl(CNamedPipe* pipe) { return pipe->*(&PipeAccess::impl_); }
};

// --- The client's end (PipeClient's handle) ----------------------------------

// Whether the client's handle holds a connection.
bool ServiceConnectionOpen(void* handle);
// Receives up to `size` bytes from the service within waitMs.
Received ReceiveFromService(void* handle, char* buffer, size_t size, int waitMs, size_t* got);

}  // namespace qxhost
