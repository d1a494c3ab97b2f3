// A client's request and the answer to it on one pipe instance, and the wait
// for the client to leave: the same bounds on every platform, over the
// platform's transfers (pipe_transfer.h).
#include <string>

#include "host/CPipeService.h"
#include "standin/pipe/pipe_support.h"
#include "standin/pipe/pipe_transfer.h"

using qxhost::PipeClock;
using qxhost::Received;
using qxhost::RemainingMs;

int CNamedPipe::ReadString(char* buffer, int) {
  if (!buffer) return 0;
  qxhost::RequestLine line(buffer);
  if (!IsConnected()) return 0;
  PipeClock::time_point deadline =
      PipeClock::now() + std::chrono::milliseconds(qxhost::kRequestTotalMs);
  char chunk[512];
  while (!line.Complete()) {
    int wait = RemainingMs(deadline);
    if (wait > qxhost::kRequestIdleMs) wait = qxhost::kRequestIdleMs;
    if (wait == 0) break;
    size_t got = 0;
    if (qxhost::ReceiveFromClient(this, chunk, sizeof chunk, wait, &got) != Received::Data)
      break;  // the client went quiet, or closed its end
    line.Feed(chunk, got);
  }
  return static_cast<int>(line.Length());
}

int CNamedPipe::WriteString(char* text) {
  if (!IsConnected() || !text) return 0;
  std::string data = std::string(text) + "\r\n";
  PipeClock::time_point deadline =
      PipeClock::now() + std::chrono::milliseconds(qxhost::kAnswerSendMs);
  size_t sent = 0;
  while (sent < data.size()) {
    size_t n =
        qxhost::SendToClient(this, data.data() + sent, data.size() - sent, RemainingMs(deadline));
    if (n == 0) return 0;  // the client is gone, or does not read
    sent += n;
  }
  return 1;
}

int CPipeService::WaitForDisconn(int milliseconds) {
  CNamedPipe* pipe = Pipe();
  if (!pipe->IsConnected()) return 1;
  PipeClock::time_point deadline = PipeClock::now() + std::chrono::milliseconds(milliseconds);
  char scratch[512];
  for (;;) {
    int wait = RemainingMs(deadline);
    size_t got = 0;
    Received result = qxhost::ReceiveFromClient(pipe, scratch, sizeof scratch, wait, &got);
    if (result == Received::Closed) return 1;
    if (result == Received::Quiet || wait == 0) return 0;  // still connected when the time ran out
  }
}
