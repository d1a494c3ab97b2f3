// qxpipe [--pipe NAME] [--timeout DURATION] REQUEST: one request to the host's pipe.
// qxpipe --silent: a client that sends nothing and does not hang up.
// Exit 0 with the answer on standard output; 1 when no host serves the pipe;
// 3 when it sent no answer; 2 for a bad command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "qx_version.h"
#include "standin/pipe/pipe_client.h"
#include "standin/pipe/pipe_support.h"
#include "standin/program/console.h"
#include "tools/common/command_line.h"

namespace {

// Connects, sends nothing, receives the answer line, and stays until the
// service closes the connection (or timeoutMs more have passed). Results as
// PipeRequest's.
int SilentClient(const std::string& pipe, int timeoutMs, std::string* answer, std::string* error) {
  qxhost::PipeClient client;
  if (!client.Connect(pipe, timeoutMs)) {
    *error = client.error();
    return 1;
  }
  if (!client.ReceiveLine(answer, timeoutMs)) {
    *error = client.error().empty() ? "no answer" : client.error();
    return 3;
  }
  client.WaitClosed(timeoutMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pipe = qxhost::kDefaultPipeName;
  std::string request;
  int64_t timeoutMs = 10000;
  bool silent = false;
  CLI::App app{
      "qxpipe: sends one request line (REQUEST plus CR LF) to the host's pipe and prints the "
      "answer line. Exit 0: answered; 1: cannot connect; 3: no answer."};
  app.name("qxpipe");
  bool version = false;
  CLI::Option* requestOption = app.add_option("REQUEST", request, "The request text");
  CLI::Option* silentOption = app.add_flag(
      "--silent", silent,
      "Send no request and keep the connection until the host closes it, as a client that "
      "never speaks; the answer is printed all the same");
  requestOption->excludes(silentOption);
  qxtools::AddVersionFlag(app, version);
  app.add_option("--pipe", pipe, "Name of the pipe (default QXPANELLINK)");
  // A bare number is milliseconds, as before units came.
  qxtools::AddDurationOption(app, "--timeout", timeoutMs,
                             "How long to wait for the answer, e.g. 5s or 500ms (a bare number "
                             "counts milliseconds)",
                             "10s", {/*bareUnitMs=*/1, /*allowZero=*/false});
  if (int exitCode = qxtools::ParseCommandLine(app, argc, argv); exitCode >= 0) return exitCode;
  if (version) {
    std::printf("qxpipe %s\n", QX_VERSION_TEXT);
    return 0;
  }
  if (!silent && requestOption->count() == 0)
    return qxtools::CommandLineError(app, "REQUEST is required (or --silent)");
  qxhost::UseBinaryOutput();
  std::string answer, error;
  const int waitMs = static_cast<int>(timeoutMs);
  int result = silent ? SilentClient(pipe, waitMs, &answer, &error)
                      : qxhost::PipeRequest(pipe, request, waitMs, &answer, &error);
  if (result == 1) {
    std::fprintf(stderr, "qxpipe: cannot connect to the pipe %s: %s\n", pipe.c_str(),
                 error.c_str());
    return 1;
  }
  if (result != 0) {
    std::fprintf(stderr, "qxpipe: no answer on the pipe %s: %s\n", pipe.c_str(), error.c_str());
    return 3;
  }
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
