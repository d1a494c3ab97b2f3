// What the end-to-end bench checks after a run: every kept event shown,
// written and started exactly once, nothing else.
#pragma once

#include <set>
#include <string>

#include "bench/bench_json.h"
#include "tests/e2e/harness.h"

namespace qxbench {

// The recording batch file: one file per start under calls/, named after
// the file the start names (its stamp), each line the arguments.
void InstallBatchRecorder(const qxe2e::WorkDir& dir);

struct DeliveryCheck {
  bool ok = false;
  bool workDirPresent = false;
  Json json;
};

// Counts the host's display lines (without a host: none), the event record
// and message files in LOG (but `oldFiles`, put there before the run) and
// the recorded batch starts against `kept`. `messageFiles`: the run
// delivers message files (else message profiles); `batch`: a batch file
// was installed.
DeliveryCheck CheckDelivery(const qxe2e::WorkDir& dir, qxe2e::HostRun* host,
                            const std::set<int>& kept, bool messageFiles, bool batch,
                            const std::set<std::string>& oldFiles);

// Waits (bounded) until `count` batch starts were recorded.
void WaitForBatchStarts(const qxe2e::WorkDir& dir, size_t count, int timeoutMs);

}  // namespace qxbench
