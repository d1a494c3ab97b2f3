// A client of the host's pipe service: what qxpipe and the tests use.
#pragma once

#include <string>

namespace qxhost {

class PipeClient {
 public:
  PipeClient();
  ~PipeClient();
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Connects to pipe `name`, waiting up to timeoutMs while the service is
  // busy with another client. False (with a reason in error()) when no
  // service is there.
  bool Connect(const std::string& name, int timeoutMs);
  // Sends the bytes as they are. False when the service is gone.
  bool Send(const std::string& data);
  // Receives one line (without CR/LF) within timeoutMs. False when the
  // service closed or said nothing in time; `line` then holds what came.
  bool ReceiveLine(std::string* line, int timeoutMs);
  // True when the service closed its end within timeoutMs.
  bool WaitClosed(int timeoutMs);
  void Close();
  const std::string& error() const { return error_; }

 private:
  void* handle_;
  std::string error_;
  std::string pending_;  // received bytes after the last line
};

// One request: connect, send `request` plus CR LF, receive the answer line.
// Returns 0 with the answer, 1 when no service could be reached, 3 when the
// service sent no answer; `error` holds the reason.
int PipeRequest(const std::string& name, const std::string& request, int timeoutMs,
                std::string* answer, std::string* error);

}  // namespace qxhost
