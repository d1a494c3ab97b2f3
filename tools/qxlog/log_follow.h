// qxlog --follow: the day's traffic log followed as the plug-in writes it.
// Each new entry is explained as qxlog explains a whole log, with the local
// time at which it was seen; the follower moves on to the next day's file
// when the plug-in does, waits for a file that is not there yet, and keeps
// the link's health as far as the log shows it (signs of life, frames,
// events, the watchdog's limit). Portable; the time comes from
// qx::EpochSeconds(), so tests run it in simulated time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/qxlog/log_explain.h"
#include "tools/qxlog/log_tail.h"

namespace qxlog {

// What to follow: the day's files of a module in a folder, or one file.
struct FollowTarget {
  std::string folder;      // the plug-in's log folder
  std::string moduleBase;  // "QXPANELLINK": the files are <base>_DDMM.LOG
  std::string file;        // a file given by name; "" for the day's file
  bool byDay = true;       // false: `file` follows no name rule and is followed alone
};

// The target of `path` (a folder, or a file; "" is the folder log) for the
// plug-in whose profile is `profile` ("" for QXPANELLINK.INI): a file named
// <base>_DDMM.LOG is followed, then the days after it.
FollowTarget FollowTargetOf(const std::string& path, const std::string& profile);

// The day's log of a target: <folder>/<base>_DDMM.LOG for the local date of
// `epochSeconds`, by the plug-in's own name rule.
std::string DayLogPath(const FollowTarget& target, int64_t epochSeconds);

class LogFollower {
 public:
  // Starts at the current time; the file there at the first look is taken
  // from its end, every later one from its start.
  LogFollower(const FollowTarget& target, const ExplainOptions& options);

  // One look at the log: what to print (entries, and notes when the file
  // is missing, replaced, or another day's file is taken up), "" when
  // nothing came.
  std::string Look();

  // The link's health at this moment, one line without a line feed: the
  // time since the last sign of life, how long until the watchdog's limit
  // passes, and the frames and events since the start. StatusParts are its
  // parts, most important first (a narrow console shows what fits).
  std::string StatusText() const;
  std::vector<std::string> StatusParts() const;

  // What was seen, as qxlog's summary, with the span followed.
  std::string SummaryText() const;

  const std::string& currentFile() const { return tail_->path(); }

 private:
  std::string Note(const std::string& text) const;
  std::string ReadCurrent();
  void TakeUp(const std::string& path, bool fromEnd);

  FollowTarget target_;
  LogExplainer explainer_;
  std::unique_ptr<LogTail> tail_;
  int64_t started_;
  int64_t lastLife_ = -1;  // when the last sign of life was seen; -1: none yet
  bool waitingNoted_ = false;
  bool firstLook_ = true;
};

}  // namespace qxlog
