// The batch start's own time measured in the end-to-end run's own rounds,
// beside the host and the bare loop, so that the three meet the same
// machine: a start costs more on an idle machine than on a busy one, and
// under Wine more while the last start's cmd still runs.
#pragma once

#include <string>

#include "tests/e2e/harness.h"

namespace qxbench {

class StartTimer {
 public:
  // batch: the start of a batch file that ends at once, else of a missing
  // one (the start fails). Natively timed in this process; under Wine by
  // qx_batch_start.exe from `bin` in the host's Wine prefix.
  StartTimer(const qxe2e::WorkDir& dir, bool win32, bool batch, const std::string& bin);

  // One round's block: `count` starts, each kPauseMs after the last ended.
  // Their median in ms; a negative value when they could not be timed.
  double Block(int count) const;

  // Between two deliveries the host spends at least the floor's 30 ms
  // (the read time-out that ends a frame and the reply pause).
  static constexpr int kPauseMs = 30;

 private:
  std::string folder_;  // the starts' own folder in the work directory
  bool win32_;
  bool batch_;
  std::string bin_;
};

}  // namespace qxbench
