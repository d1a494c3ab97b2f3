// Recording fakes of the host's serial port and pipe service. They are
// linked into qx_fakehost_tests in place of the stand-in's classes, so the
// plug-in code that calls the host directly (PortThread, DllLoop) can be
// watched call by call. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace qxfake {

// Every call made on the fake classes so far, in order: the member's name
// and its arguments ("SetTimeOut 10", "Show Ready.", "Write 05 1 0").
std::vector<std::string> HostCalls();
void ClearHostCalls();
// Waits until a call equal to `call` was made; false after `timeoutMs`.
bool WaitForHostCall(const std::string& call, int timeoutMs);

// What the fake pipe service and its pipe answer.
struct PipeAnswers {
  int waitForConn = 1;
  int isConnected = 1;
  const char* request = "";  // what ReadString stores
  int disconnect = 1;
};
void SetPipeAnswers(const PipeAnswers& answers);

}  // namespace qxfake
