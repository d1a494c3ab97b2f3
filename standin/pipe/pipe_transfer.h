// The bounded transfers that the pipe's portable loops (pipe_requests.cpp for
// the service, pipe_client.cpp for its client) ask of the platform
// (pipe_<platform>.cpp, pipe_client_<platform>.cpp).
#pragma once

#include <chrono>
#include <cstddef>

#include "host/CPipeService.h"

namespace qxhost {

using PipeClock = std::chrono::steady_clock;

// Milliseconds until `deadline`, 0 once it has passed.
inline int RemainingMs(PipeClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PipeClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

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
