// Starting the installation's batch file for one event.
#include "events/batch_start.h"

#include <cstdio>
#include <cstring>

#include "plugin/paths.h"
#include "process/CProcess.h"

namespace {

// "<BatPath> <alarm number> <path> <stamp>". A program part with a blank or
// tab is put in double quotes, so it still names the batch file and not a
// program called like its first word.
void FormatBatchCommand(const EventRecord& record, const char* path, const char* stamp, char* out,
                        size_t outSize) {
  const char* bat = g_paths.BatPath;
  const bool quote = std::strpbrk(bat, " \t") != nullptr;
  std::snprintf(out, outSize, quote ? "\"%s\" %d %s %s" : "%s %d %s %s", bat, record.AlarmNumber,
                path, stamp);
}

}  // namespace

void StartBatch(const EventRecord& record, const char* path, const char* stamp) {
  char command[512];
  FormatBatchCommand(record, path, stamp, command, sizeof command);
  LaunchDetached(command);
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
