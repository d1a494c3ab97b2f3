// qxlog: explains a daily traffic log of the plug-in frame by frame, with the
// settings of a profile and the plug-in's own decoder; replays the logged
// traffic to the plug-in through the panel simulator.
//
//   qxlog --profile QXPANELLINK.INI log/QXPANELLINK_2212.LOG
//   qxlog --profile QXPANELLINK.INI --follow log
//   qxlog --profile QXPANELLINK.INI --replay --pty --link /tmp/panel LOG
//
// Exit codes: 0 explained (or replayed with every frame acknowledged); 1 a
// file could not be read, or the replay missed ACKs; 2 a bad command line.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qx_version.h"
#include "tools/common/console.h"
#include "tools/common/line_options.h"
#include "tools/panel/panel_peer.h"
#include "tools/panel/player.h"
#include "tools/panel/scenario.h"
#include "tools/qxlog/follow_command.h"
#include "tools/qxlog/log_explain.h"

namespace {

// AddOptions binds the parser to these members by reference, so the object must stay in place
// until the command line is parsed. The initial values hold for options that are not given.
struct Options {
  std::string logFile, profile;
  int64_t gapMs = 100;
  qxtools::LineOptions line;
  bool framesOnly = false, scenario = false, replay = false, json = false;
  bool version = false, follow = false, raw = false;
  // Zero means no interval was asked for; the help text of --status-every describes what then
  // applies.
  int64_t statusEveryMs = 0;
};

void AddOptions(CLI::App& app, Options& o) {
  const std::string sep = qxtools::kPlatform.separator;
  // LOG is not marked as required here because --version and --follow do without it; main asks for
  // it once those two are dealt with.
  app.add_option("LOG", o.logFile,
                 "The traffic log (log" + sep + "<module>_DDMM.LOG); with --follow its folder " +
                     "(default log) or one day's file");
  qxtools::AddVersionFlag(app, o.version);
  app.add_option("-p,--profile", o.profile,
                 "The plug-in's profile (QXPANELLINK.INI) whose settings decode the frames; "
                 "without it the defaults");
  app.add_flag("--frames", o.framesOnly, "Show the frames only (and the summary)");
  app.add_flag("--scenario", o.scenario, "Print a qxpanel scenario that sends the logged traffic");
  app.add_flag(
      "--replay", o.replay,
      std::string("Send the logged traffic to the plug-in (with ") + qxtools::LineChoice() + ")");
  qxtools::AddLineOptions(
      app, o.line,
      {"--replay: on a new pty (its path is printed)", "--replay: on this serial device",
       "--replay: line settings of --device", "--replay --pty: also make PATH a link to the pty"});
  qxtools::AddDurationOption(app, "--gap", o.gapMs, "--replay, --scenario: pause between entries",
                             "100ms");
  app.add_flag("--json", o.json, "--replay: report as JSON lines");
  app.add_flag("--follow", o.follow,
               "Follow the day's log as the plug-in writes it, each new entry with the time it "
               "was seen, moving on to the next day's file; a status line with the link's "
               "health; Ctrl+C ends with the summary");
  qxtools::AddDurationOption(app, "--status-every", o.statusEveryMs,
                             "--follow: print the status as a line of its own every DURATION "
                             "(default: kept up to date in place on a console, else every minute)",
                             "");
  app.add_flag("--raw", o.raw,
               "Print panel texts as their bytes (Windows-1252), not in the console's encoding");
}

// The whole log at `path`; false, with the reason printed, for a folder, a
// file that cannot be read or one that is no traffic log.
bool ReadLog(const std::string& path, std::string* content) {
  std::error_code ec;
  // The overload with an error code does not throw. A path that does not exist counts as no folder
  // here and is reported by the open below.
  if (std::filesystem::is_directory(path, ec)) {
    std::fprintf(stderr,
                 "qxlog: %s is a folder, not a traffic log: give one day's file in it, such as "
                 "log%sQXPANELLINK_2212.LOG\n",
                 path.c_str(), qxtools::kPlatform.separator);
    return false;
  }
  // Cleared first because a successful call need not reset errno, and a failed stream open need
  // not set it. A leftover value would print an unrelated reason; with zero the message ends after
  // the path.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qxlog: cannot read %s%s%s\n", path.c_str(), errno ? ": " : "",
                 errno ? std::strerror(errno) : "");
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  *content = text.str();
  // An empty reason means the text is accepted. On a refusal *content is already filled, so
  // callers must go by the return value.
  std::string notLog = qxlog::WhyNotATrafficLog(*content);
  if (notLog.empty()) return true;
  std::fprintf(stderr, "qxlog: %s is no traffic log of the plug-in: %s\n", path.c_str(),
               notLog.c_str());
  return false;
}

int Explain(const Options& o, const std::vector<qxlog::LogEntry>& entries,
            qxtools::TextBytes bytes) {
  qxlog::ExplainOptions options;
  options.framesOnly = o.framesOnly;
  // The joined string is a temporary that lives until printf returns, so its c_str() is good for
  // this call only and must not be kept in a variable.
  std::printf("%s: %s\n", o.logFile.c_str(),
              o.profile.empty() ? "decoded with the default settings"
                                : ("decoded with the settings of " + o.profile).c_str());
  qxtools::PrintText(qxlog::ExplainLog(entries, options), bytes);
  return 0;
}

// The logged traffic sent to the plug-in as the scenario `steps`.
int Replay(const Options& o, const std::string& steps) {
  std::string error;
  // The steps are parsed before the line is opened, so a scenario error ends the run without
  // touching the pty or device.
  auto program = qxpanel::ParseScenario(steps, o.logFile, &error);
  if (!program) {
    std::fprintf(stderr, "qxlog: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<qxtools::OpenedLine> opened = qxtools::OpenedLine::Open(o.line, &error);
  if (!opened) {
    std::fprintf(stderr, "qxlog: %s\n", error.c_str());
    return 1;
  }
  // Borrowed from `opened`, which owns the line and has to outlive both this reference and the
  // player below.
  qxpanel::PanelPeer& peer = opened->peer();
  qxpanel::PlayerOptions options;
  options.json = o.json;
  // Declared outside the block because the totals are still needed after the player is gone; the
  // block ends the player while the line is still open.
  qxpanel::PlayerTotals totals;
  {
    qxpanel::Player player(peer, options);
    player.ReportLine();
    // The host opens the line when it is ready: wait for its first byte.
    if (!peer.WaitForBytes(1, 60000))
      std::fprintf(stderr, "qxlog: nothing from the host in 60 s\n");
    player.Run(*program);
    totals = player.Finish(0);
  }
  return qxpanel::Player::AllWell(totals) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "qxlog: explains a traffic log of the plug-in frame by frame, as the plug-in decodes it "
      "with the profile's settings: alarm number, texts and display line, the drop rule, or why "
      "a frame is no event; flags frames whose check byte is wrong (suspect line noise); counts "
      "the panel's signs of life and the watchdog's alarms."};
  app.name("qxlog");
  Options o;
  AddOptions(app, o);
  // A negative result means carry on. Zero or above is a finished run's exit code, so 0 also ends
  // the program here.
  if (int exitCode = qxtools::ParseCommandLine(app, argc, argv); exitCode >= 0) return exitCode;
  if (o.version) {
    std::printf("qxlog %s\n", QX_VERSION_TEXT);
    return 0;
  }
  const qxtools::TextBytes bytes = o.raw ? qxtools::TextBytes::Raw : qxtools::TextBytes::Converted;
  // Has to come before the check for LOG, since following may start with an empty logFile. The
  // profile's path is handed over unread; --scenario, --replay and --json have no effect in this
  // branch.
  if (o.follow)
    return qxlog::RunFollow({o.logFile, o.profile, o.framesOnly, o.statusEveryMs, bytes});
  if (o.logFile.empty()) return qxtools::CommandLineError(app, "LOG is required");
  std::string content, error;
  if (!ReadLog(o.logFile, &content)) return 1;
  // The settings are not passed on to the calls below, which get only the content, the entries and
  // the gap. They must therefore be loaded before the log is parsed and explained.
  if (!qxlog::LoadSettings(o.profile, &error)) {
    std::fprintf(stderr, "qxlog: %s\n", error.c_str());
    return 1;
  }
  std::vector<qxlog::LogEntry> entries = qxlog::ParseTrafficLog(content);
  // Built once for both --scenario, which prints it, and --replay, which plays it, so the printed
  // steps are the ones a replay with the same log, profile and gap would send.
  std::string steps = qxlog::ReplayScenario(entries, o.gapMs);
  // Tested before --replay: with both flags the scenario is printed and nothing is sent.
  if (o.scenario) {
    std::fputs(steps.c_str(), stdout);
    return 0;
  }
  if (!o.replay) return Explain(o, entries, bytes);
  // Reached only after the log and profile were read, so with an unreadable log and no line chosen
  // the run ends with 1 for the file, not with the command line error.
  if (!o.line.pty && o.line.device.empty())
    return qxtools::CommandLineError(app, std::string("--replay needs ") + qxtools::LineChoice());
  return Replay(o, steps);
}
