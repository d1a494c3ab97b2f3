// The pipe client on Win32: the named pipe \\.\pipe\NAME, used overlapped.
#include <windows.h>

#include <chrono>

#include "standin/pipe/overlapped_win32.h"
#include "standin/pipe/pipe_client.h"
#include "standin/pipe/pipe_support.h"

namespace qxhost {

namespace {

using Clock = std::chrono::steady_clock;

struct ClientState {
  HANDLE handle;
  HANDLE event;
};

ClientState* State(void* handle) { return static_cast<ClientState*>(handle); }

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

constexpr int kSendMs = 5000;

}  // namespace

PipeClient::PipeClient() : handle_(nullptr) {}

PipeClient::~PipeClient() { Close(); }

bool PipeClient::Connect(const std::string& name, int timeoutMs) {
  Close();
  std::string address = PipeAddress(name, false, &error_);
  if (address.empty()) return false;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    HANDLE h = CreateFileA(address.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = new ClientState{h, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
      return true;
    }
    DWORD code = GetLastError();
    int wait = RemainingMs(deadline);
    // Busy: the service is still with another client.
    if (code != ERROR_PIPE_BUSY || wait == 0) {
      error_ = address + ": " + ErrorText(code);
      return false;
    }
    WaitNamedPipeA(address.c_str(), static_cast<DWORD>(wait));
  }
}

bool PipeClient::Send(const std::string& data) {
  if (!handle_) return false;
  std::string copy = data;
  DWORD sent = 0, error = 0;
  IoResult result = TransferWithin(State(handle_)->handle, State(handle_)->event, false, &copy[0],
                                   static_cast<DWORD>(copy.size()), kSendMs, &sent, &error);
  if (result == IoResult::Done && sent == copy.size()) return true;
  error_ = result == IoResult::Failed ? ErrorText(error) : "sending timed out";
  return false;
}

bool PipeClient::ReceiveLine(std::string* line, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    if (!handle_) break;
    char buffer[1024];
    DWORD got = 0, error = 0;
    IoResult result = TransferWithin(State(handle_)->handle, State(handle_)->event, true, buffer,
                                     sizeof buffer, RemainingMs(deadline), &got, &error);
    if (result == IoResult::TimedOut) {
      error_ = "no answer in time";
      break;
    }
    if (result == IoResult::Failed) {
      error_ = "the service closed the connection";
      break;
    }
    pending_.append(buffer, got);
  }
  *line = pending_;
  return false;
}

bool PipeClient::WaitClosed(int timeoutMs) {
  if (!handle_) return true;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    char buffer[1024];
    DWORD got = 0, error = 0;
    IoResult result = TransferWithin(State(handle_)->handle, State(handle_)->event, true, buffer,
                                     sizeof buffer, RemainingMs(deadline), &got, &error);
    if (result == IoResult::Failed) return true;
    if (result == IoResult::TimedOut) return false;
    pending_.append(buffer, got);
  }
}

void PipeClient::Close() {
  if (!handle_) return;
  CloseHandle(State(handle_)->handle);
  CloseHandle(State(handle_)->event);
  delete State(handle_);
  handle_ = nullptr;
}

}  // namespace qxhost
