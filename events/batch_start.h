// The batch start of one event: the installation's batch file (BatPath),
// started detached with the event's alarm number and file.
#pragma once

#include "events/decoder.h"

// Starts "<BatPath> <alarm number> <path> <stamp>" as LaunchDetached does and
// returns once the batch process exists (or its start failed).
void StartBatch(const EventRecord& record, const char* path, const char* stamp);

// Starts a batch command line as DeliverEvent does: CProcess Run(1, 1), then
// Detach(); a failed start is not reported.
void LaunchDetached(const char* commandLine);
