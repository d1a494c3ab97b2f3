// Event delivery: the display line, the event record file, the message file
// or message profiles, and the batch start for one decoded event.
#pragma once

#include "events/decoder.h"

class StatusSink;

// Shows the event, writes its files and starts the batch named by BatPath.
// Called from the receiver thread only.
void DeliverEvent(const EventRecord& record, StatusSink* sink);

// How the batch command line is started. The default runs it through
// CProcess (Run(1, 1), then Detach()); tests put a recorder in its place.
using BatchLauncher = void (*)(const char* commandLine);
extern BatchLauncher g_launchBatch;
void LaunchDetached(const char* commandLine);

// `text` with every blank removed that is directly followed by another
// blank, cut to outSize including the terminator.
void CompactBlanks(const char* text, char* out, unsigned outSize);
