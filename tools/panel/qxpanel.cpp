// qxpanel: plays the alarm panel on the plug-in's serial line. Opens a pty
// (and prints the slave's path for the host) or a serial device, plays a
// scenario file, steps given with -e, or steps typed at the terminal, and
// reports what comes back.
//
//   qxpanel --pty --link /tmp/panel samples/demo/type1.scenario
//   qxpanel --device /dev/ttyUSB0 --mode 96,N,8,1 -e 'keepalive 1s' -e 'wait 30s'
//   qxpanel --pty --interactive
//
// Exit codes: 0 all frames acknowledged and every expectation met; 1 the
// line could not be used, a frame stayed without ACK or an expectation
// failed; 2 a bad command line or scenario ("FILE:LINE: what is wrong").
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "qxpanel: plays the alarm panel on the plug-in's serial line and reports what the plug-in "
      "sends back (InitFrames, ENQ polls, each ACK with its latency, missing ACKs)."};
  app.name("qxpanel");
  bool pty = false, json = false, verbose = false, interactive = false, checkOnly = false;
  bool scenarioHelp = false;
  std::string device, link, scenarioFile;
  std::string mode = "96,N,8,1";
  std::string linger = "0s";
  std::vector<std::string> steps;
  auto* ptyOption = app.add_flag("--pty", pty, "Open a pty and print its slave's path");
  app.add_option("--device", device, "A serial device to open instead")->excludes(ptyOption);
  app.add_option("--mode", mode, "Line settings of --device: baud/100,parity,data,stop")
      ->capture_default_str();
  app.add_option("--link", link, "With --pty: also make PATH a symbolic link to the slave");
  app.add_option("SCENARIO", scenarioFile, "Scenario file to play (- reads standard input)");
  app.add_option("-e,--step", steps, "A scenario line (repeatable; played after SCENARIO)");
  app.add_flag("-i,--interactive", interactive, "Read steps from the terminal and run each");
  app.add_flag("--json", json, "Report as JSON lines (one record a line)");
  app.add_flag("-v,--verbose", verbose, "Also report each keep-alive ENQ sent");
  app.add_option("--linger", linger, "After the steps, listen this much longer (e.g. 2s)")
      ->capture_default_str();
  app.add_flag("--check", checkOnly, "Only check the scenario (exit 0, or 2 with the error)");
  app.add_flag("--scenario-help", scenarioHelp, "Describe the scenario steps");
  CLI11_PARSE(app, argc, argv);
  if (scenarioHelp) {
    std::fputs(qxpanel::kScenarioHelp, stdout);
    return 0;
  }

  // Everything is read and checked before the line is opened.
  std::vector<qxpanel::Step> program;
  std::string error;
  if (!scenarioFile.empty()) {
    std::string text;
    if (!ReadFile(scenarioFile, &text)) {
      std::fprintf(stderr, "qxpanel: cannot read %s\n", scenarioFile.c_str());
      return 2;
    }
    auto parsed = qxpanel::ParseScenario(text, scenarioFile, &error);
    if (!parsed) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    program = std::move(*parsed);
  }
  if (!steps.empty()) {
    std::string text;
    for (const std::string& step : steps) text += step + "\n";
    auto parsed = qxpanel::ParseScenario(text, "-e", &error);
    if (!parsed) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    program.insert(program.end(), parsed->begin(), parsed->end());
  }
  std::optional<int64_t> lingerMs = qxpanel::ParseDuration(linger);
  if (!lingerMs) {
    std::fprintf(stderr, "qxpanel: --linger: not a duration: %s\n", linger.c_str());
    return 2;
  }
  if (checkOnly) return 0;
  if (!pty && device.empty()) {
    std::fprintf(stderr, "qxpanel: give --pty or --device PATH\n");
    return 2;
  }
  if (!link.empty() && !pty) {
    std::fprintf(stderr, "qxpanel: --link needs --pty\n");
    return 2;
  }

  std::unique_ptr<qxpanel::PanelPeer> peer =
      pty ? qxpanel::PanelPeer::OpenPty(&error)
          : qxpanel::PanelPeer::OpenDevice(device, mode, &error);
  if (!peer) {
    std::fprintf(stderr, "qxpanel: %s\n", error.c_str());
    return 1;
  }
  if (!link.empty()) {
    std::string temp = link + ".new";
    unlink(temp.c_str());
    if (symlink(peer->DevicePath().c_str(), temp.c_str()) != 0 ||
        rename(temp.c_str(), link.c_str()) != 0) {
      std::fprintf(stderr, "qxpanel: cannot make the link %s\n", link.c_str());
      return 1;
    }
  }
  qxpanel::PlayerOptions options;
  options.json = json;
  options.verbose = verbose;
  qxpanel::PlayerTotals totals;
  {
    qxpanel::Player player(*peer, options);
    player.ReportLine();
    player.Run(program);
    if (interactive) Interactive(player);
    totals = player.Finish(*lingerMs);
  }
  if (!link.empty()) unlink(link.c_str());
  return qxpanel::Player::AllWell(totals) ? 0 : 1;
}
