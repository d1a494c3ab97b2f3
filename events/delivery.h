// The road of one event, from the frame the receiver hands over to the moment
// its ACK may leave: the checks and drop rules, decoding, the display line,
// the event record file, the message file or message profiles, and the batch
// start. The parts it takes: events/decoder.h (the record),
// events/stamp_search.h (the files' names), events/event_files.h (their
// contents).
#pragma once

#include "events/decoder.h"

class StatusSink;

// Called by the receiver with the 1,024-byte receive buffer of one frame
// (STX at offset 0; bytes beyond the frame read as 0). Delivers the frame
// when it is an event the configuration keeps, and returns 1 for every
// frame, so the receiver acknowledges it. Called from the receiver thread
// only.
int HandleEventTelegram(const char* buffer, StatusSink* sink);

// Shows the event, writes its files and starts the batch named by BatPath
// (CProcess: Run(1, 1), then Detach()), in this order, and returns once the
// batch process exists: the receiver sends the ACK after it. Each file that
// could not be written is shown as "Cannot open <path>." where it failed; the
// delivery goes on. Called from the receiver thread only.
void DeliverEvent(const EventRecord& record, StatusSink* sink);

// Starts a batch command line as DeliverEvent does: CProcess Run(1, 1), then
// Detach(); a failed start is not reported.
void LaunchDetached(const char* commandLine);
