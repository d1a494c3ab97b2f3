// The portable part of the pipe client: one request, and the bounded waits
// for an answer line and for the service's close over the platform's
// receive (pipe_transfer.h).
#include "standin/pipe/pipe_client.h"

#include "standin/pipe/pipe_transfer.h"

namespace qxhost {

// Runs a request as connect, send and a wait for one line, on a client that lives only for the
// call, so its destructor closes the connection on each return. Both receive loops append what
// arrives to pending_, and ReceiveLine cuts its lines from there, so bytes that come in behind a
// line or during WaitClosed stay for the next ReceiveLine.
int PipeRequest(const std::string& name, const std::string& request, int timeoutMs,
                std::string* answer, std::string* error) {
  PipeClient client;
  if (!client.Connect(name, timeoutMs)) {
    *error = client.error();
    return 1;
  }
  if (!client.Send(request + "\r\n") || !client.ReceiveLine(answer, timeoutMs)) {
    *error = client.error().empty() ? "no answer" : client.error();
    return 3;
  }
  return 0;
}

bool PipeClient::ReceiveLine(std::string* line, int timeoutMs) {
  // One deadline covers all the chunks, so a service that trickles bytes cannot stretch the wait.
  PipeDeadline deadline(timeoutMs);
  for (;;) {
    // Kept bytes come first: with "A\r\nB\r\n" in pending_, this gives "A" without receiving and
    // leaves "B\r\n".
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    if (!ServiceConnectionOpen(handle_)) break;
    char buffer[1024];
    size_t got = 0;
    Received result =
        ReceiveFromService(handle_, buffer, sizeof buffer, deadline.RemainingMs(), &got);
    if (result == Received::Quiet) {
      error_ = "no answer in time";
      break;
    }
    if (result == Received::Closed) {
      error_ = "the service closed the connection";
      break;
    }
    pending_.append(buffer, got);
  }
  *line = pending_;
  // The partial line also stays in pending_, so a later call can still complete it.
  return false;
}

bool PipeClient::WaitClosed(int timeoutMs) {
  if (!ServiceConnectionOpen(handle_)) return true;
  PipeDeadline deadline(timeoutMs);
  for (;;) {
    char buffer[1024];
    size_t got = 0;
    Received result =
        ReceiveFromService(handle_, buffer, sizeof buffer, deadline.RemainingMs(), &got);
    if (result == Received::Closed) return true;
    if (result == Received::Quiet) return false;
    pending_.append(buffer, got);
  }
}

}  // namespace qxhost
