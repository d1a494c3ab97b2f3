// CPipeService and CNamedPipe on Win32: each service object is one instance
// of the named pipe \\.\pipe\NAME, used overlapped so that every wait the
// plug-in sees is bounded.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "host/CPipeService.h"
#include "standin/pipe/overlapped_win32.h"
#include "standin/pipe/pipe_support.h"
#include "standin/program/status_output.h"

namespace {

using Clock = std::chrono::steady_clock;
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
  std::string name;
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE claim = nullptr;  // the first instance's hold on the name
  HostNamedPipe pipe;
};

ServiceState* Service(void* impl) { return static_cast<ServiceState*>(impl); }
PipeState* Pipe(void* impl) { return static_cast<PipeState*>(impl); }

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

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

int CNamedPipe::ReadString(char* buffer, int) {
  if (!buffer) return 0;
  qxhost::RequestLine line(buffer);
  PipeState* s = Pipe(impl_);
  if (!s->connected) return 0;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(qxhost::kRequestTotalMs);
  char chunk[512];
  while (!line.Complete()) {
    int wait = RemainingMs(deadline);
    if (wait > qxhost::kRequestIdleMs) wait = qxhost::kRequestIdleMs;
    if (wait == 0) break;
    DWORD got = 0, error = 0;
    IoResult result =
        TransferWithin(s->handle, s->event, true, chunk, sizeof chunk, wait, &got, &error);
    if (result != IoResult::Done) break;  // quiet, or the client closed its end
    line.Feed(chunk, got);
  }
  return static_cast<int>(line.Length());
}

int CNamedPipe::WriteString(char* text) {
  PipeState* s = Pipe(impl_);
  if (!s->connected || !text) return 0;
  std::string data = std::string(text) + "\r\n";
  DWORD sent = 0, error = 0;
  IoResult result =
      TransferWithin(s->handle, s->event, false, &data[0], static_cast<DWORD>(data.size()),
                     qxhost::kAnswerSendMs, &sent, &error);
  return result == IoResult::Done && sent == data.size() ? 1 : 0;
}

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

// Creates an instance of the pipe `s->name` and starts listening on it; the
// first one is refused while another host serves that name.
void OpenInstance(ServiceState* s, bool first) {
  std::string error;
  std::string address = qxhost::PipeAddress(s->name, true, &error);
  // Wine takes FILE_FLAG_FIRST_PIPE_INSTANCE for an ordinary instance, so a
  // named object of the host's session claims the name.
  if (first && !address.empty()) {
    std::string claimName = "Local\\qxpipe-" + s->name;
    s->claim = CreateMutexA(nullptr, FALSE, claimName.c_str());
    if (s->claim && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(s->claim);
      s->claim = nullptr;
      error = "another host serves " + address;
      address.clear();
    }
  }
  if (!address.empty()) {
    DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    if (first) openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    s->handle = CreateNamedPipeA(
        address.c_str(), openMode,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        qxhost::kPipeInstances, 4096, 4096, 0, nullptr);
    if (s->handle == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      error = first && code == ERROR_ACCESS_DENIED ? "another host serves " + address
                                                   : address + ": " + qxhost::ErrorText(code);
    }
  }
  s->pipe.state().handle = s->handle;
  if (s->handle == INVALID_HANDLE_VALUE)
    std::fprintf(stderr, "Cannot serve the pipe %s: %s\n", s->name.c_str(), error.c_str());
  StartListening(s->pipe.state());
}

}  // namespace

CPipeService::CPipeService(const char* name) : impl_(new ServiceState) {
  ServiceState* s = Service(impl_);
  s->name = name ? name : "";
  OpenInstance(s, true);
}

CPipeService::CPipeService(CPipeService* first) : impl_(new ServiceState) {
  ServiceState* s = Service(impl_);
  s->name = Service(first->impl_)->name;
  OpenInstance(s, false);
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

int CPipeService::WaitForDisconn(int milliseconds) {
  PipeState& s = Service(impl_)->pipe.state();
  if (!s.connected) return 1;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  char scratch[512];
  for (;;) {
    int wait = RemainingMs(deadline);
    DWORD got = 0, error = 0;
    IoResult result =
        TransferWithin(s.handle, s.event, true, scratch, sizeof scratch, wait, &got, &error);
    if (result == IoResult::Failed) return 1;  // the client closed its end
    if (result == IoResult::TimedOut || wait == 0) return 0;
  }
}
