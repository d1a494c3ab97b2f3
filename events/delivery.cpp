// Passing a decoded event on: status line, event record file, message file or
// message profiles, and the installation's batch file.
#include "events/delivery.h"

#include <cstdio>

#include "events/batch_start.h"
#include "events/event_files.h"
#include "events/stamp_search.h"
#include "host/StatusSink.h"
#include "plugin/config.h"

namespace {

// A file of the event that could not be written (LOG missing, read-only or
// full, a profile refused) is shown in the form of the plug-in's other
// failures; the delivery goes on.
void ShowUnwritten(StatusSink* sink, const char* path) {
  if (!sink) return;
  char text[64];
  std::snprintf(text, sizeof text, "Cannot open %s.", path);
  sink->Show(text);
}

}  // namespace

void DeliverEvent(const EventRecord& record, StatusSink* sink) {
  if (sink) sink->Show(record.DisplayLine);

  ForgetLogListing();
  StampedName recordFile;
  if (!WriteEventRecordFile(record, CreateFirstFree("ALR", recordFile), recordFile.path))
    ShowUnwritten(sink, recordFile.path);

  const char* batchPath = recordFile.path;
  const char* batchStamp = "";
  StampedName messageFile;
  if (g_config.WriteMsgToIni) {
    const UnwrittenProfiles unwritten = WriteMessageProfiles(record);
    for (int i = 0; i < unwritten.count; ++i) ShowUnwritten(sink, unwritten.names[i]);
  } else {
    if (!WriteMessageFile(record, CreateFirstFree("MSG", messageFile), messageFile.path))
      ShowUnwritten(sink, messageFile.path);
    batchPath = messageFile.path;
    batchStamp = messageFile.stamp;
  }

  StartBatch(record, batchPath, batchStamp);
}
