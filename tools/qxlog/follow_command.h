// qxlog --follow on the console: the follower's look every fraction of a
// second, its status line kept up to date at the console's last line (or
// printed as a line of its own every so often), until Ctrl+C, which ends it
// with the summary.
#pragma once

#include <cstdint>
#include <string>

#include "tools/common/console.h"

namespace qxlog {

struct FollowOptions {
  std::string path;     // the log folder or one day's file ("" for log)
  std::string profile;  // "" for the defaults
  bool framesOnly = false;
  int64_t statusEveryMs = 0;  // 0: a status line kept up to date on a console, else every minute
  qxtools::TextBytes bytes = qxtools::TextBytes::Converted;
};

// Returns the exit code: 0 ended by Ctrl+C, 1 the profile cannot be read.
int RunFollow(const FollowOptions& options);

}  // namespace qxlog
