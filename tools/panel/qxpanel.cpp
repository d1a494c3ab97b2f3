// qxpanel: plays the alarm panel on the plug-in's serial line. Opens a pty
// (and prints the slave's path for the host) or a serial device, plays a
// scenario file, steps given with -e, or steps typed at the terminal, and
// reports what comes back.
//
//   qxpanel --pty --link /tmp/panel samples/demo/type1.scenario
//   qxpanel --device /dev/ttyUSB0 --mode 96,N,8,1 -e 'keepalive 1s' -e 'wait 30s'
//   qxpanel --pty --interactive
//   qxpanel --device COM2 --mode 96,N,8,1 --loopback          (TX wired to RX)
//   qxpanel --device COM2 --to COM3 --loopback                (a null-modem cable)
//
// Exit codes: 0 all frames acknowledged and every expectation met; 1 the
// line could not be used, a frame stayed without ACK or an expectation
// failed, or the loopback test failed; 2 a bad command line or scenario
// ("qxpanel: FILE:LINE: what is wrong").
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qx_version.h"
#include "tools/common/line_options.h"
#include "tools/panel/loopback.h"
#include "tools/panel/panel_peer.h"
#include "tools/panel/player.h"
#include "tools/panel/scenario.h"

namespace {

bool ReadFile(const std::string& path, std::string* text) {
  if (path == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    *text = all.str();
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// The -e steps as one scenario (a repeat block may span several); a bad one
// is named by its text: -e "flood 3": unknown step "flood".
std::optional<std::vector<qxpanel::Step>> ParseSteps(const std::vector<std::string>& steps,
                                                     std::string* error) {
  qxpanel::ScenarioParser parser;
  std::vector<const std::string*> stepOfLine;
  std::string why;
  for (const std::string& step : steps) {
    std::istringstream lines(step);
    std::string line;
    while (std::getline(lines, line)) {
      stepOfLine.push_back(&step);
      if (!parser.Feed(line, &why)) {
        *error = "-e \"" + step + "\": " + why;
        return std::nullopt;
      }
    }
  }
  if (!parser.Finish(&why)) {
    *error = "-e \"" + *stepOfLine[parser.ErrorLine() - 1] + "\": " + why;
    return std::nullopt;
  }
  return parser.TakeSteps();
}

// Reads steps from the terminal and runs each as soon as it is complete.
void Interactive(qxpanel::Player& player) {
  std::fprintf(stderr, "qxpanel: type scenario steps (qxpanel --scenario-help); Ctrl-D ends\n");
  qxpanel::ScenarioParser parser;
  std::string line, error;
  while (std::getline(std::cin, line)) {
    if (!parser.Feed(line, &error)) {
      std::fprintf(stderr, "qxpanel: line %d: %s\n", parser.LineNumber(), error.c_str());
      continue;
    }
    if (!parser.InBlock()) player.Run(parser.TakeSteps());
  }
  if (!parser.Finish(&error)) std::fprintf(stderr, "qxpanel: %s (dropped)\n", error.c_str());
}

// --loopback: one port with TX wired to RX, or two joined by a null-modem
// cable, each direction in turn.
int Loopback(const std::string& device, const std::string& second, const std::string& mode) {
  std::string error;
  std::optional<qxpanel::LineMode> line = qxpanel::ParseMode(mode);
  if (!line) {
    std::fprintf(stderr, "qxpanel: --mode: not a line mode: \"%s\" (e.g. 96,N,8,1)\n",
                 mode.c_str());
    return 2;
  }
  std::unique_ptr<qxpanel::PanelPeer> a = qxpanel::PanelPeer::OpenDevice(device, mode, &error);
  if (!a) {
    std::fprintf(stderr, "qxpanel: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<qxpanel::PanelPeer> b;
  if (!second.empty()) {
    b = qxpanel::PanelPeer::OpenDevice(second, mode, &error);
    if (!b) {
      std::fprintf(stderr, "qxpanel: %s\n", error.c_str());
      return 1;
    }
  }
  bool allWell = true;
  auto run = [&](qxpanel::PanelPeer& from, qxpanel::PanelPeer& to) {
    qxpanel::LoopbackResult result = qxpanel::RunLoopback(from, to, *line);
    std::printf(
        "%s\n",
        qxpanel::DescribeLoopback(result, from.DevicePath(), to.DevicePath(), mode).c_str());
    std::fflush(stdout);
    allWell = allWell && result.ok();
  };
  run(*a, b ? *b : *a);
  if (b) run(*b, *a);
  return allWell ? 0 : 1;
}

struct Options {
  bool json = false, verbose = false, interactive = false, checkOnly = false;
  bool scenarioHelp = false, loopback = false, version = false;
  qxtools::LineOptions line;
  std::string scenarioFile, second;
  int64_t lingerMs = 0;
  std::vector<std::string> steps;
};

void AddOptions(CLI::App& app, Options& o) {
  qxtools::AddLineOptions(
      app, o.line,
      {"Open a pty and print its slave's path", "The serial port to play the panel on",
       "Line settings of --device: baud/100,parity,data,stop",
       "With --pty: also make PATH a symbolic link to the slave"});
  app.add_option("SCENARIO", o.scenarioFile, "Scenario file to play (- reads standard input)");
  app.add_option("-e,--step", o.steps, "A scenario line (repeatable; played after SCENARIO)");
  app.add_flag("-i,--interactive", o.interactive, "Read steps from the terminal and run each");
  app.add_flag("--json", o.json, "Report as JSON lines (one record a line)");
  app.add_flag("-v,--verbose", o.verbose, "Also report each keep-alive ENQ sent");
  qxtools::AddDurationOption(app, "--linger", o.lingerMs,
                             "After the steps, listen this much longer (e.g. 2s)", "0s");
  app.add_flag("--check", o.checkOnly, "Only check the scenario (exit 0, or 2 with the error)");
  app.add_flag("--scenario-help", o.scenarioHelp, "Describe the scenario steps");
  app.add_flag("--loopback", o.loopback,
               "Self-test of --device before the panel is connected: sends every byte value and "
               "checks that it comes back unchanged (TX wired to RX, or with --to a second port "
               "over a null-modem cable)");
  app.add_option("--to", o.second,
                 "--loopback: the second port, joined to --device by a null-modem "
                 "cable");
  qxtools::AddVersionFlag(app, o.version);
}

// The scenario file's steps, then the -e steps; false, with the reason
// printed, when one cannot be read.
bool ReadProgram(const Options& o, std::vector<qxpanel::Step>* program) {
  std::string error;
  if (!o.scenarioFile.empty()) {
    std::string text;
    errno = 0;
    if (!ReadFile(o.scenarioFile, &text)) {
      std::fprintf(stderr, "qxpanel: cannot read the scenario %s%s%s\n", o.scenarioFile.c_str(),
                   errno ? ": " : "", errno ? std::strerror(errno) : "");
      return false;
    }
    auto parsed = qxpanel::ParseScenario(text, o.scenarioFile, &error);
    if (!parsed) {
      std::fprintf(stderr, "qxpanel: %s\n", error.c_str());
      return false;
    }
    *program = std::move(*parsed);
  }
  if (!o.steps.empty()) {
    auto parsed = ParseSteps(o.steps, &error);
    if (!parsed) {
      std::fprintf(stderr, "qxpanel: %s\n", error.c_str());
      return false;
    }
    program->insert(program->end(), parsed->begin(), parsed->end());
  }
  return true;
}

// The program played on the opened line (then the terminal's steps with
// --interactive).
int Play(const Options& o, const std::vector<qxpanel::Step>& program) {
  std::string error;
  std::unique_ptr<qxtools::OpenedLine> opened = qxtools::OpenedLine::Open(o.line, &error);
  if (!opened) {
    std::fprintf(stderr, "qxpanel: %s\n", error.c_str());
    return 1;
  }
  qxpanel::PlayerOptions options;
  options.json = o.json;
  options.verbose = o.verbose;
  qxpanel::PlayerTotals totals;
  {
    qxpanel::Player player(opened->peer(), options);
    player.ReportLine();
    player.Run(program);
    if (o.interactive) Interactive(player);
    totals = player.Finish(o.lingerMs);
  }
  return qxpanel::Player::AllWell(totals) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "qxpanel: plays the alarm panel on the plug-in's serial line and reports what the plug-in "
      "sends back (InitFrames, ENQ polls, each ACK with its latency, missing ACKs)."};
  app.name("qxpanel");
  Options o;
  AddOptions(app, o);
  if (int exitCode = qxtools::ParseCommandLine(app, argc, argv); exitCode >= 0) return exitCode;
  if (o.version) {
    std::printf("qxpanel %s\n", QX_VERSION_TEXT);
    return 0;
  }
  if (o.loopback) {
    if (o.line.device.empty())
      return qxtools::CommandLineError(app,
                                       "--loopback needs --device (the port wired back to "
                                       "itself)");
    return Loopback(o.line.device, o.second, o.line.mode);
  }
  if (o.scenarioHelp) {
    std::fputs(qxpanel::kScenarioHelp, stdout);
    return 0;
  }
  // Everything is read and checked before the line is opened.
  std::vector<qxpanel::Step> program;
  if (!ReadProgram(o, &program)) return 2;
  if (o.checkOnly) return 0;
  if (!o.line.pty && o.line.device.empty())
    return qxtools::CommandLineError(app, std::string("give ") + qxtools::LineChoice());
  if (!o.line.link.empty() && !o.line.pty)
    return qxtools::CommandLineError(app, "--link needs --pty");
  return Play(o, program);
}
