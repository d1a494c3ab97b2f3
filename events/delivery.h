// Event delivery: the display line, the event record file, the message file
// or message profiles, and the batch start for one decoded event.
#pragma once

#include "events/decoder.h"

class StatusSink;

// Shows the event, writes its files and starts the batch named by BatPath.
// Called from the receiver thread only.
void DeliverEvent(const EventRecord& record, StatusSink* sink);

// How the batch command line is started. The default queues it for the
// launcher thread, which starts the queued commands in order through
// LaunchDetached; tests put a recorder in its place.
using BatchLauncher = void (*)(const char* commandLine);
extern BatchLauncher g_launchBatch;
// What the launcher thread starts each queued command with: LaunchDetached,
// which starts it at once through CProcess (Run(1, 1), then Detach()).
extern BatchLauncher g_startQueuedBatch;
void LaunchDetached(const char* commandLine);
// Queues the command line for the launcher thread (started on first use
// unless StartBatchLauncher came first; when it cannot start, the command is
// started at once). Called from one thread only, the receiver's.
void QueueBatchStart(const char* commandLine);
// Starts the launcher thread now, before any event, so the first event does
// not pay for a new thread (under Wine about 1 MiB of memory as well).
// Called by DllInit before the receiver exists; does nothing the second time.
void StartBatchLauncher();

// `text` with every blank removed that is directly followed by another
// blank, cut to outSize including the terminator.
void CompactBlanks(const char* text, char* out, unsigned outSize);
