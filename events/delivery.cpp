// The road of one event, top-down in the order the system takes it: the
// frame checked and the drop rules applied, the event decoded, shown, its
// record file written, then its message file or message profiles, and its
// batch started. The receiver sends the ACK once HandleEventTelegram returns.
#include "events/delivery.h"

#include <cstdio>
#include <cstring>

#include "events/event_files.h"
#include "events/stamp_search.h"
#include "host/StatusSink.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "process/CProcess.h"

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

// "<BatPath> <alarm number> <path> <stamp>". A program part with a blank or
// tab is put in double quotes, so it still names the batch file and not a
// program called like its first word.
void StartBatch(const EventRecord& record, const char* path, const char* stamp) {
  const char* bat = g_paths.BatPath;
  const bool quote = std::strpbrk(bat, " \t") != nullptr;
  char command[512];
  std::snprintf(command, sizeof command, quote ? "\"%s\" %d %s %s" : "%s %d %s %s", bat,
                record.AlarmNumber, path, stamp);
  LaunchDetached(command);
}

}  // namespace

// A frame that is no event, or an event the configuration drops, is
// acknowledged all the same.
int HandleEventTelegram(const char* buffer, StatusSink* sink) {
  if (!buffer || ClassifyEventTelegram(buffer, nullptr) != kTelegramEvent) return 1;
  EventRecord record;
  DecodeKeptEvent(buffer, &record);
  DeliverEvent(record, sink);
  return 1;
}

void DeliverEvent(const EventRecord& record, StatusSink* sink) {
  if (sink) sink->Show(record.DisplayLine);

  ForgetLogListing();
  StampedName recordFile;
  if (!WriteEventRecordFile(record, CreateFirstFree("ALR", recordFile), recordFile.path))
    ShowUnwritten(sink, recordFile.path);

  // The batch gets the file just written and its stamp: the message file's,
  // or with the message profiles the event record file and an empty stamp.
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

// Process creation holds the receiver until the new process exists (about
// half a millisecond natively, some 20 ms under Wine), and with it the ACK:
// the panel takes the ACK as the event taken over, so its batch must have
// been started by then.
void LaunchDetached(const char* commandLine) {
  char copy[512];
  std::snprintf(copy, sizeof copy, "%s", commandLine);
  CProcess process(copy);
  process.Run(1, 1);  // a failed start is not reported
  process.Detach();
}
