// CPipeService and CNamedPipe of the Microsoft-ABI host: the stand-in's
// Win32 pipe without the C++ library (its bounded overlapped transfers and
// request-line collection are shared). One instance of \\.\pipe\NAME, used
// overlapped so that every wait is bounded.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "host/CPipeService.h"
#include "standin/pipe/overlapped_win32.h"
#include "standin/pipe/pipe_support.h"
#include "standin/program/status_output.h"

namespace {

using qxhost::IoResult;
using qxhost::TransferWithin;
constexpr DWORD kConnectWaitMs = 1000;
constexpr size_t kMaxPipeName = 80;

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
  char name[kMaxPipeName + 1] = "";
  HANDLE handle = INVALID_HANDLE_VALUE;
  HostNamedPipe pipe;
};

ServiceState* Service(void* impl) { return static_cast<ServiceState*>(impl); }
PipeState* Pipe(void* impl) { return static_cast<PipeState*>(impl); }

// Milliseconds left until `deadline` (a GetTickCount value), 0 when past.
int RemainingMs(DWORD deadline) {
  LONG left = static_cast<LONG>(deadline - GetTickCount());
  return left > 0 ? static_cast<int>(left) : 0;
}

// As the stand-in: non-empty, at most 80 characters, no path separators,
// not "." or "..".
bool ValidPipeName(const char* name) {
  size_t size = std::strlen(name);
  if (size == 0 || size > kMaxPipeName) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\") == nullptr;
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
  DWORD deadline = GetTickCount() + qxhost::kRequestTotalMs;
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
  size_t size = std::strlen(text);
  char* data = new char[size + 2];
  std::memcpy(data, text, size);
  data[size] = '\r';
  data[size + 1] = '\n';
  DWORD sent = 0, error = 0;
  IoResult result = TransferWithin(s->handle, s->event, false, data, static_cast<DWORD>(size + 2),
                                   qxhost::kAnswerSendMs, &sent, &error);
  delete[] data;
  return result == IoResult::Done && sent == size + 2 ? 1 : 0;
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

CPipeService::CPipeService(const char* name) : impl_(new ServiceState) {
  ServiceState* s = Service(impl_);
  if (name && ValidPipeName(name)) {
    std::snprintf(s->name, sizeof s->name, "%s", name);
    char address[sizeof s->name + 16];
    std::snprintf(address, sizeof address, "\\\\.\\pipe\\%s", s->name);
    s->handle = CreateNamedPipeA(
        address, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
        0, nullptr);
    if (s->handle == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      if (code == ERROR_ACCESS_DENIED)
        std::fprintf(stderr, "Cannot serve the pipe %s: another host serves %s\n", s->name,
                     address);
      else
        std::fprintf(stderr, "Cannot serve the pipe %s: %s: error %lu\n", s->name, address,
                     static_cast<unsigned long>(code));
    }
  } else {
    std::fprintf(stderr, "Cannot serve the pipe %s: invalid pipe name '%s'\n", name ? name : "",
                 name ? name : "");
  }
  s->pipe.state().handle = s->handle;
  StartListening(s->pipe.state());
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
  delete s;
}

int CPipeService::IsListening() { return Service(impl_)->handle != INVALID_HANDLE_VALUE; }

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

// Waits, without a time limit, until a client is connected, so that the host
// calls DllLoop only when its pipe service has one.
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

int CPipeService::WaitForDisconn(int milliseconds) {
  PipeState& s = Service(impl_)->pipe.state();
  if (!s.connected) return 1;
  DWORD deadline = GetTickCount() + static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds);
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
