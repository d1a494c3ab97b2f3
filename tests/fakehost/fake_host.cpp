// The fakes of fake_host.h: each member records itself. The port opens, and
// its first Read holds the reading thread for good, so the receiver stops
// there and touches nothing more while the test looks.
#include "tests/fakehost/fake_host.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/CCommPort.h"
#include "host/CPipeService.h"

namespace qxfake {
namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<std::string> g_calls;
PipeAnswers g_answers;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_calls.push_back(call);
  g_changed.notify_all();
}

PipeAnswers Answers() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_answers;
}

std::string Text(const char* text) { return text ? text : "(null)"; }

}  // namespace

std::vector<std::string> HostCalls() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_calls;
}

void ClearHostCalls() {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_calls.clear();
}

bool WaitForHostCall(const std::string& call, int timeoutMs) {
  std::unique_lock<std::mutex> lock(g_mutex);
  return g_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const std::string& made : g_calls)
      if (made == call) return true;
    return false;
  });
}

void SetPipeAnswers(const PipeAnswers& answers) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_answers = answers;
}

}  // namespace qxfake

using qxfake::Record;

CCommPort::CCommPort(const char* port, char* mode) : impl_(nullptr) {
  Record("CCommPort " + qxfake::Text(port) + " " + qxfake::Text(mode));
}
CCommPort::~CCommPort() { Record("~CCommPort"); }
int CCommPort::Open(int flags) {
  Record("Open " + std::to_string(flags));
  return 1;
}
int CCommPort::SetTimeOut(int milliseconds) {
  Record("SetTimeOut " + std::to_string(milliseconds));
  return 1;
}
int CCommPort::Read(char*, int count, int flags) {
  Record("Read " + std::to_string(count) + " " + std::to_string(flags));
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
int CCommPort::Write(char* buffer, int count, int flags) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", count > 0 ? static_cast<unsigned char>(buffer[0]) : 0);
  Record("Write " + std::string(hex) + " " + std::to_string(count) + " " + std::to_string(flags));
  return count;
}

CNamedPipe::CNamedPipe() : impl_(nullptr) {}
CNamedPipe::~CNamedPipe() {}
int CNamedPipe::IsConnected() {
  Record("IsConnected");
  return qxfake::Answers().isConnected;
}
int CNamedPipe::ReadString(char* buffer, int flags) {
  Record("ReadString " + std::to_string(flags));
  const char* request = qxfake::Answers().request;
  std::snprintf(buffer, 1024, "%s", request);
  return static_cast<int>(std::strlen(request));
}
int CNamedPipe::WriteString(char* text) {
  Record("WriteString " + qxfake::Text(text));
  return 1;
}
int CNamedPipe::Disconnect() {
  Record("Disconnect");
  return qxfake::Answers().disconnect;
}

CPipeService::CPipeService() : impl_(new CNamedPipe) {}
CPipeService::~CPipeService() { delete static_cast<CNamedPipe*>(impl_); }
int CPipeService::Show(const char* text) {
  Record("Show " + qxfake::Text(text));
  return 1;
}
CNamedPipe* CPipeService::Pipe() { return static_cast<CNamedPipe*>(impl_); }
int CPipeService::WaitForConn() {
  Record("WaitForConn");
  return qxfake::Answers().waitForConn;
}
int CPipeService::WaitForDisconn(int milliseconds) {
  Record("WaitForDisconn " + std::to_string(milliseconds));
  return 1;
}
