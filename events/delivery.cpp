// Passing a decoded event on: status line, event record file, message file or
// message profiles, and the installation's batch file.
#include "events/delivery.h"

#include "events/batch_start.h"
#include "events/event_files.h"
#include "events/stamp_search.h"
#include "host/StatusSink.h"
#include "plugin/config.h"

void DeliverEvent(const EventRecord& record, StatusSink* sink) {
  if (sink) sink->Show(record.DisplayLine);

  ForgetLogListing();
  StampedName recordFile;
  WriteEventRecordFile(record, CreateFirstFree("ALR", recordFile), recordFile.path);

  const char* batchPath = recordFile.path;
  const char* batchStamp = "";
  StampedName messageFile;
  if (g_config.WriteMsgToIni) {
    WriteMessageProfiles(record);
  } else {
    WriteMessageFile(record, CreateFirstFree("MSG", messageFile), messageFile.path);
    batchPath = messageFile.path;
    batchStamp = messageFile.stamp;
  }

  StartBatch(record, batchPath, batchStamp);
}
