// The follow loop on the console.
#include "tools/qxlog/follow_command.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"
#include "plugin/config.h"
#include "tools/qxlog/log_follow.h"

namespace qxlog {

namespace {

// How often the log is looked at: entries show within this.
constexpr int kLookEveryMs = 200;
constexpr int64_t kDefaultStatusEveryMs = 60000;

// The status line at the console's last line, rewritten in place.
class LiveStatus {
 public:
  explicit LiveStatus(qxtools::TextBytes bytes) : bytes_(bytes) {}
  void Clear() {
    if (shown_.empty()) return;
    qxtools::PrintText("\r" + std::string(shown_.size(), ' ') + "\r", bytes_);
    shown_.clear();
  }
  bool Shows(const std::vector<std::string>& parts) const { return parts == parts_; }
  // As many of the parts as fit: a line that wrapped could not be rewritten
  // in place.
  void Show(const std::vector<std::string>& parts) {
    parts_ = parts;
    const size_t width = qxtools::ConsoleColumns() > 1 ? qxtools::ConsoleColumns() - 1 : SIZE_MAX;
    std::string line;
    for (const std::string& part : parts) {
      std::string longer = line.empty() ? part : line + "; " + part;
      if (!line.empty() && longer.size() > width) break;
      line = longer;
    }
    if (line.size() > width) line.resize(width);
    qxtools::PrintText(line, bytes_);
    shown_ = line;
  }

 private:
  qxtools::TextBytes bytes_;
  std::string shown_;  // as printed
  std::vector<std::string> parts_;
};

}  // namespace

int RunFollow(const FollowOptions& options) {
  std::string error;
  if (!LoadSettings(options.profile, &error)) {
    std::fprintf(stderr, "qxlog: %s\n", error.c_str());
    return 1;
  }
  // Before the first line: who sees it may press Ctrl+C at once.
  qxtools::CatchCtrlC();
  FollowTarget target = FollowTargetOf(options.path, options.profile);
  std::string what =
      target.byDay ? target.folder + " (" + target.moduleBase + "_DDMM.LOG, a new file each day)"
                   : target.file;
  std::string settings =
      options.profile.empty() ? "the default settings" : "the settings of " + options.profile;
  std::printf("following %s, decoded with %s; Ctrl+C ends\n", what.c_str(), settings.c_str());
  if (!options.profile.empty() && g_config.WriteToLog != 1)
    std::printf("note: WriteToLog=%d: the plug-in logs no traffic, only watchdog alarms\n",
                g_config.WriteToLog);
  std::fflush(stdout);

  ExplainOptions explain;
  explain.framesOnly = options.framesOnly;
  LogFollower follower(target, explain);
  const bool live = options.statusEveryMs == 0 && qxtools::StdoutIsConsole();
  const int64_t statusEveryMs =
      options.statusEveryMs ? options.statusEveryMs : kDefaultStatusEveryMs;
  LiveStatus status(options.bytes);
  uint32_t lastStatusMs = qx::MonotonicMs();
  while (!qxtools::CtrlCPressed()) {
    std::string text = follower.Look();
    if (live) {
      std::vector<std::string> parts = follower.StatusParts();
      if (!text.empty() || !status.Shows(parts)) {
        status.Clear();
        qxtools::PrintText(text, options.bytes);
        status.Show(parts);
      }
    } else {
      if (static_cast<uint32_t>(qx::MonotonicMs() - lastStatusMs) >= statusEveryMs) {
        text += follower.StatusText() + "\n";
        lastStatusMs = qx::MonotonicMs();
      }
      if (!text.empty()) qxtools::PrintText(text, options.bytes);
    }
    qx::SleepMs(kLookEveryMs);
  }
  // What was written up to Ctrl+C still counts.
  std::string text = follower.Look();
  status.Clear();
  qxtools::PrintText(text + follower.StatusText() + "\n" + follower.SummaryText(), options.bytes);
  return 0;
}

}  // namespace qxlog
