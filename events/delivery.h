// Event delivery: the display line, the event record file, the message file
// or message profiles, and the batch start for one decoded event, in this
// order. The parts: events/stamp_search.h (the files' names),
// events/event_files.h (their contents), events/batch_start.h.
#pragma once

#include "events/decoder.h"

class StatusSink;

// Shows the event, writes its files and starts the batch named by BatPath
// (CProcess: Run(1, 1), then Detach()), in this order, and returns once the
// batch process exists: the receiver sends the ACK after it. Each file that
// could not be written is shown as "Cannot open <path>." where it failed; the
// delivery goes on. Called from the receiver thread only.
void DeliverEvent(const EventRecord& record, StatusSink* sink);
