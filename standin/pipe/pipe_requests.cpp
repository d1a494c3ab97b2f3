// A client's request and the answer to it on one pipe instance, and the wait
// for the client to leave: the same bounds on every platform, over the
// platform's transfers (pipe_transfer.h). No C++ library: the Microsoft-ABI
// host has these loops too.
#include <cstring>

#include "host/CPipeService.h"
#include "standin/pipe/pipe_support.h"
#include "standin/pipe/pipe_transfer.h"

using qxhost::PipeDeadline;
using qxhost::Received;

int CNamedPipe::ReadString(char* buffer, int) {
  if (!buffer) return 0;
  qxhost::RequestLine line(buffer);
  if (!IsConnected()) return 0;
  PipeDeadline deadline(qxhost::kRequestTotalMs);
  char chunk[512];
  while (!line.Complete()) {
    int wait = deadline.RemainingMs();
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
  size_t size = std::strlen(text) + 2;
  char* data = new char[size];
  std::memcpy(data, text, size - 2);
  data[size - 2] = '\r';
  data[size - 1] = '\n';
  PipeDeadline deadline(qxhost::kAnswerSendMs);
  size_t sent = 0;
  while (sent < size) {
    size_t n = qxhost::SendToClient(this, data + sent, size - sent, deadline.RemainingMs());
    if (n == 0) break;  // the client is gone, or does not read
    sent += n;
  }
  delete[] data;
  return sent == size ? 1 : 0;
}

int CPipeService::WaitForDisconn(int milliseconds) {
  CNamedPipe* pipe = Pipe();
  if (!pipe->IsConnected()) return 1;
  PipeDeadline deadline(milliseconds);
  char scratch[512];
  for (;;) {
    int wait = deadline.RemainingMs();
    size_t got = 0;
    Received result = qxhost::ReceiveFromClient(pipe, scratch, sizeof scratch, wait, &got);
    if (result == Received::Closed) return 1;
    if (result == Received::Quiet || wait == 0) return 0;  // still connected when the time ran out
  }
}
