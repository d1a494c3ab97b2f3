// The portable part of the pipe client.
#include "standin/pipe/pipe_client.h"

namespace qxhost {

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

}  // namespace qxhost
