// qxpipe [--pipe NAME] [--timeout MS] REQUEST: one request to the host's pipe.
// qxpipe --silent: a client that sends nothing and does not hang up.
// Exit 0 with the answer on standard output; 1 when no host serves the pipe;
// 3 when it sent no answer; 2 for a bad command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qx_version.h"
#include "standin/pipe/pipe_client.h"
#include "standin/pipe/pipe_support.h"
#include "standin/program/console.h"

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
  int timeoutMs = 10000;
  bool silent = false;
  CLI::App app{
      "Sends one request line (REQUEST plus CR LF) to the host's pipe and prints the "
      "answer line. Exit 0: answered; 1: cannot connect; 3: no answer."};
  app.name("qxpipe");
  bool version = false;
  CLI::Option* requestOption = app.add_option("REQUEST", request, "The request text");
  CLI::Option* silentOption = app.add_flag(
      "--silent", silent,
      "Send no request and keep the connection until the host closes it, as a client that "
      "never speaks; the answer is printed all the same");
  requestOption->excludes(silentOption);
  app.add_flag("--version", version, "Print the version and end");
  app.add_option("--pipe", pipe, "Name of the pipe (default QXPANELLINK)");
  app.add_option("--timeout", timeoutMs, "Milliseconds to wait for the answer (default 10000)")
      ->check([](const std::string& text) -> std::string {
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || *end || value <= 0 || value > 86400000)
          return "give milliseconds above 0, e.g. 5000 (\"" + text + "\" is none)";
        return "";
      });
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr,
                 "qxpipe: %s\nUsage: qxpipe [--pipe NAME] [--timeout MS] REQUEST | --silent\n",
                 error.what());
    return 2;
  }
  if (version) {
    std::printf("qxpipe %s\n", QX_VERSION_TEXT);
    return 0;
  }
  if (!silent && requestOption->count() == 0) {
    std::fprintf(stderr,
                 "qxpipe: REQUEST is required\nUsage: qxpipe [--pipe NAME] [--timeout MS] REQUEST "
                 "| --silent\n");
    return 2;
  }
  qxhost::UseBinaryOutput();
  std::string answer, error;
  int result = silent ? SilentClient(pipe, timeoutMs, &answer, &error)
                      : qxhost::PipeRequest(pipe, request, timeoutMs, &answer, &error);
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
