// CPipeService and CNamedPipe on Win32: each service object is one instance
// of the named pipe \\.\pipe\NAME, used overlapped so that every wait the
// plug-in sees is bounded. The request and answer loops over these transfers
// are pipe_requests.cpp's. No C++ library: the Microsoft-ABI host serves its
// pipe with these too.
#include <windows.h>

#include <cstdio>

#include "host/CPipeService.h"
#include "standin/pipe/overlapped_win32.h"
#include "standin/pipe/pipe_support.h"
#include "standin/pipe/pipe_transfer.h"
#include "standin/program/status_output.h"

namespace {

using qxhost::IoResult;
using qxhost::TransferWithin;
constexpr DWORD kConnectWaitMs = 1000;

struct PipeState {
  HANDLE handle = INVALID_HANDLE_VALUE;                        // the service's pipe instance
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // for reads and writes
  OVERLAPPED connect{};  // the pending wait for the next client
  bool connectPending = false;
  bool connected = false;
};

// Puts the instance back into listening, so a client can connect at once,
// also while the host is not in WaitForConn.
void StartListening(PipeState& s) {
  if (s.handle == INVALID_HANDLE_VALUE || s.connected || s.connectPending) return;
  ResetEvent(s.connect.hEvent);
  if (ConnectNamedPipe(s.handle, &s.connect)) {
    s.connected = true;
    return;
  }
  switch (GetLastError()) {
    case ERROR_IO_PENDING:
      s.connectPending = true;
      break;
    case ERROR_PIPE_CONNECTED:
      s.connected = true;
      break;  // a client came first
    default:
      DisconnectNamedPipe(s.handle);
      break;  // it came and went: next time
  }
}

class HostNamedPipe : public CNamedPipe {
 public:
  PipeState& state() { return *static_cast<PipeState*>(impl_); }
};

struct ServiceState {
  char name[qxhost::kMaxPipeName + 1] = "";
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE claim = nullptr;  // the first instance's hold on the name
  HostNamedPipe pipe;
};

ServiceState* Service(void* impl) { return static_cast<ServiceState*>(impl); }
PipeState* Pipe(void* impl) { return static_cast<PipeState*>(impl); }

}  // namespace

// --- CNamedPipe ------------------------------------------------------------

CNamedPipe::CNamedPipe() : impl_(new PipeState) {
  Pipe(impl_)->connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CNamedPipe::~CNamedPipe() {
  PipeState* s = Pipe(impl_);
  CloseHandle(s->event);
  CloseHandle(s->connect.hEvent);
  delete s;
}

int CNamedPipe::IsConnected() { return Pipe(impl_)->connected ? 1 : 0; }

int CNamedPipe::Disconnect() {
  PipeState* s = Pipe(impl_);
  if (s->connected) DisconnectNamedPipe(s->handle);
  s->connected = false;
  StartListening(*s);
  return 1;
}

// --- CPipeService ------------------------------------------------------------

CPipeService::CPipeService() : CPipeService(qxhost::kDefaultPipeName) {}

namespace {

HANDLE CreateInstance(const char* address, bool first) {
  DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  return CreateNamedPipeA(
      address, openMode,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      qxhost::kPipeInstances, 4096, 4096, 0, nullptr);
}

void DescribeError(DWORD code, const char* address, char* error, size_t errorSize) {
  char text[512];
  qxhost::FormatErrorText(code, text, sizeof text);
  std::snprintf(error, errorSize, "%s: %s", address, text);
}

// One try at the pipe's name and its first instance.
struct FirstTry {
  ServiceState* s;
  const char* address;
  char* error;
  size_t errorSize;
};

// Wine takes FILE_FLAG_FIRST_PIPE_INSTANCE for an ordinary instance, so a
// named object of the host's session claims the name; a killed host's claim
// and instance stay until the OS has noticed its end.
qxhost::Claim TryFirstInstance(void* raw) {
  FirstTry& t = *static_cast<FirstTry*>(raw);
  ServiceState* s = t.s;
  char claimName[sizeof s->name + 16];
  std::snprintf(claimName, sizeof claimName, "Local\\qxpipe-%s", s->name);
  s->claim = CreateMutexA(nullptr, FALSE, claimName);
  if (s->claim && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(s->claim);
    s->claim = nullptr;
    std::snprintf(t.error, t.errorSize, "another host serves %s", t.address);
    return qxhost::Claim::Held;
  }
  s->handle = CreateInstance(t.address, true);
  if (s->handle != INVALID_HANDLE_VALUE) return qxhost::Claim::Taken;
  const DWORD code = GetLastError();
  if (s->claim) CloseHandle(s->claim);
  s->claim = nullptr;
  if (code == ERROR_ACCESS_DENIED) {
    std::snprintf(t.error, t.errorSize, "another host serves %s", t.address);
    return qxhost::Claim::Held;
  }
  DescribeError(code, t.address, t.error, t.errorSize);
  return qxhost::Claim::Failed;
}

// Creates an instance of the pipe `name` and starts listening on it; the
// first one is refused while another host serves that name (after waiting
// a while for a killed predecessor's hold to end).
void OpenInstance(ServiceState* s, const char* name, bool first) {
  if (!qxhost::ValidPipeName(name)) {
    std::fprintf(stderr, "Cannot serve the pipe %s: invalid pipe name '%s'\n", name, name);
    return;
  }
  std::snprintf(s->name, sizeof s->name, "%s", name);
  char address[sizeof s->name + 16];
  char error[sizeof address + 600] = "";
  std::snprintf(address, sizeof address, "\\\\.\\pipe\\%s", s->name);
  if (first) {
    FirstTry attempt{s, address, error, sizeof error};
    qxhost::ClaimPipeName(TryFirstInstance, &attempt);
  } else {
    s->handle = CreateInstance(address, false);
    if (s->handle == INVALID_HANDLE_VALUE)
      DescribeError(GetLastError(), address, error, sizeof error);
  }
  s->pipe.state().handle = s->handle;
  if (s->handle == INVALID_HANDLE_VALUE)
    std::fprintf(stderr, "Cannot serve the pipe %s: %s\n", s->name, error);
  StartListening(s->pipe.state());
}

}  // namespace

CPipeService::CPipeService(const char* name) : impl_(new ServiceState) {
  ServiceState* s = Service(impl_);
  OpenInstance(s, name ? name : "", true);
}

CPipeService::CPipeService(CPipeService* first) : impl_(new ServiceState) {
  ServiceState* s = Service(impl_);
  OpenInstance(s, Service(first->impl_)->name, false);
}

CPipeService::~CPipeService() {
  ServiceState* s = Service(impl_);
  PipeState& pipe = s->pipe.state();
  if (s->handle != INVALID_HANDLE_VALUE) {
    if (pipe.connectPending) {
      CancelIo(s->handle);
      DWORD ignored = 0;
      GetOverlappedResult(s->handle, &pipe.connect, &ignored, TRUE);
    }
    if (pipe.connected) DisconnectNamedPipe(s->handle);
    CloseHandle(s->handle);
  }
  if (s->claim) CloseHandle(s->claim);
  delete s;
}

int CPipeService::IsListening() { return Service(impl_)->handle != INVALID_HANDLE_VALUE; }

int CPipeService::AwaitClient() {
  ServiceState* s = Service(impl_);
  PipeState& pipe = s->pipe.state();
  if (s->handle == INVALID_HANDLE_VALUE) return 0;
  for (;;) {
    StartListening(pipe);
    if (pipe.connected) return 1;
    if (!pipe.connectPending) {
      Sleep(10);  // a client that came and went; listen again
      continue;
    }
    if (WaitForSingleObject(pipe.connect.hEvent, INFINITE) != WAIT_OBJECT_0) return 0;
    pipe.connectPending = false;
    DWORD ignored = 0;
    if (GetOverlappedResult(s->handle, &pipe.connect, &ignored, FALSE)) {
      pipe.connected = true;
      return 1;
    }
    DisconnectNamedPipe(s->handle);
  }
}

// A named pipe leaves nothing behind: it goes with the process.
void CPipeService::EndService() {}

int CPipeService::Show(const char* text) { return qxhost::PrintStatusLine(text); }

CNamedPipe* CPipeService::Pipe() { return &Service(impl_)->pipe; }

int CPipeService::WaitForConn() {
  ServiceState* s = Service(impl_);
  PipeState& pipe = s->pipe.state();
  if (s->handle == INVALID_HANDLE_VALUE) {
    Sleep(kConnectWaitMs);  // nothing to serve: do not spin
    return 0;
  }
  StartListening(pipe);
  if (pipe.connected) return 1;
  if (!pipe.connectPending) {
    Sleep(10);  // a client that came and went; listen again next time
    return 0;
  }
  if (WaitForSingleObject(pipe.connect.hEvent, kConnectWaitMs) != WAIT_OBJECT_0) return 0;
  pipe.connectPending = false;
  DWORD ignored = 0;
  if (!GetOverlappedResult(s->handle, &pipe.connect, &ignored, FALSE)) {
    DisconnectNamedPipe(s->handle);
    return 0;
  }
  pipe.connected = true;
  return 1;
}

// --- The transfers of the portable request loops (pipe_requests.cpp) ----------

namespace qxhost {

Received ReceiveFromClient(CNamedPipe* pipe, char* buffer, size_t size, int waitMs, size_t* got) {
  *got = 0;
  PipeState* s = Pipe(PipeAccess::Impl(pipe));
  if (!s->connected) return Received::Closed;
  DWORD n = 0, error = 0;
  switch (TransferWithin(s->handle, s->event, true, buffer, static_cast<DWORD>(size), waitMs, &n,
                         &error)) {
    case IoResult::Done:
      *got = n;
      return Received::Data;
    case IoResult::TimedOut:
      return Received::Quiet;
    case IoResult::Failed:
      break;
  }
  return Received::Closed;  // the client closed its end
}

size_t SendToClient(CNamedPipe* pipe, const char* data, size_t size, int waitMs) {
  PipeState* s = Pipe(PipeAccess::Impl(pipe));
  if (!s->connected) return 0;
  DWORD sent = 0, error = 0;
  IoResult result = TransferWithin(s->handle, s->event, false, const_cast<char*>(data),
                                   static_cast<DWORD>(size), waitMs, &sent, &error);
  return result == IoResult::Done ? sent : 0;
}

}  // namespace qxhost
