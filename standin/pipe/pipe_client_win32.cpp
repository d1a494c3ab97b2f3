// The pipe client on Win32: the named pipe \\.\pipe\NAME, used overlapped (its
// waits for an answer are pipe_client.cpp's).
#include <windows.h>

#include "standin/pipe/overlapped_win32.h"
#include "standin/pipe/pipe_client.h"
#include "standin/pipe/pipe_support.h"
#include "standin/pipe/pipe_transfer.h"

namespace qxhost {

namespace {

// Pairs the pipe handle with a manual-reset event in a heap object behind the opaque handle_,
// which is null while there is no connection. Connect allocates the pair, Send and
// ReceiveFromService hand both members to TransferWithin, and Close releases them. Both directions
// share the one event, so a client must run one transfer at a time.
struct ClientState {
  HANDLE handle;
  HANDLE event;
};

ClientState* State(void* handle) { return static_cast<ClientState*>(handle); }

constexpr int kSendMs = 5000;

}  // namespace

PipeClient::PipeClient() : handle_(nullptr) {}

PipeClient::~PipeClient() { Close(); }

bool PipeClient::Connect(const std::string& name, int timeoutMs) {
  Close();
  std::string address = PipeAddress(name, false, &error_);
  if (address.empty()) return false;
  PipeDeadline deadline(timeoutMs);
  for (;;) {
    HANDLE h = CreateFileA(address.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = new ClientState{h, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
      return true;
    }
    // Read at once, before another call can overwrite the thread's last error.
    DWORD code = GetLastError();
    int wait = deadline.RemainingMs();
    // Busy: the service is still with another client.
    if (code != ERROR_PIPE_BUSY || wait == 0) {
      error_ = address + ": " + ErrorText(code);
      return false;
    }
    // The result can be ignored: another client may take the freed instance first, so only the
    // next CreateFileA decides. After a timeout that pass finds wait at 0 and reports the busy
    // error.
    WaitNamedPipeA(address.c_str(), static_cast<DWORD>(wait));
  }
}

bool PipeClient::Send(const std::string& data) {
  if (!handle_) return false;
  std::string copy = data;
  DWORD sent = 0, error = 0;
  IoResult result = TransferWithin(State(handle_)->handle, State(handle_)->event, false, &copy[0],
                                   static_cast<DWORD>(copy.size()), kSendMs, &sent, &error);
  // There is no loop for the rest, so a short count is a failure too.
  if (result == IoResult::Done && sent == copy.size()) return true;
  error_ = result == IoResult::Failed ? ErrorText(error) : "sending timed out";
  return false;
}

void PipeClient::Close() {
  if (!handle_) return;
  CloseHandle(State(handle_)->handle);
  CloseHandle(State(handle_)->event);
  delete State(handle_);
  handle_ = nullptr;
}

bool ServiceConnectionOpen(void* handle) { return handle != nullptr; }

// Needs a non-null handle; the portable loops check ServiceConnectionOpen before they call this.
Received ReceiveFromService(void* handle, char* buffer, size_t size, int waitMs, size_t* got) {
  DWORD n = 0, error = 0;
  IoResult result = TransferWithin(State(handle)->handle, State(handle)->event, true, buffer,
                                   static_cast<DWORD>(size), waitMs, &n, &error);
  *got = n;
  if (result == IoResult::TimedOut) return Received::Quiet;
  if (result == IoResult::Failed) return Received::Closed;
  return Received::Data;
}

}  // namespace qxhost
