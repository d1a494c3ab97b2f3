// Event delivery: the display line, the event record file, the message file
// or message profiles, and the batch start for one decoded event.
#pragma once

#include <cstdio>

#include "events/decoder.h"
#include "platform/platform.h"

class StatusSink;

// Shows the event, writes its files and starts the batch named by BatPath
// (CProcess: Run(1, 1), then Detach()), in this order, and returns once the
// batch process exists: the receiver sends the ACK after it. Called from the
// receiver thread only.
void DeliverEvent(const EventRecord& record, StatusSink* sink);

// Starts a batch command line as DeliverEvent does: CProcess Run(1, 1), then
// Detach(); a failed start is not reported.
void LaunchDetached(const char* commandLine);

// Taken names in a row the stamp search steps over before it gives up: the
// name at this offset is the last candidate. When it is taken as well, the
// event goes on without that file (as for a missing LOG) under that name;
// an existing file is never opened for writing.
constexpr int kMaxStampTries = 100000;

// What the delivery asks of the file system: the stamp search's calls and
// the message profile writes. Tests put recorders in its place. Defaults:
// qx::CreateNewFile, qx::FileExists, qx::ForEachDirectoryEntry,
// qx::WritePrivateProfileString.
struct DeliveryFiles {
  std::FILE* (*createNew)(const char* path);
  bool (*exists)(const char* path);
  int (*forEachEntry)(const char* directory, qx::DirectoryVisitor visit, void* context);
  int (*writeProfile)(const char* section, const char* key, const char* value, const char* file);
};
extern DeliveryFiles g_deliveryFiles;

// Forgets where the last searches ended, as at load (tests and benchmarks
// that reuse one clock reading with a LOG emptied in between).
void ResetStampSearch();

// `text` with every blank removed that is directly followed by another
// blank, cut to outSize including the terminator.
void CompactBlanks(const char* text, char* out, unsigned outSize);
