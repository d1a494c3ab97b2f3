// Passing a decoded event on: status line, event record file, message file or
// message profiles, and the installation's batch file.
#include "events/delivery.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/StatusSink.h"
#include "platform/platform.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "process/CProcess.h"

namespace {

// A name ".\LOG\<stamp>.<ext>" (platform separator) and its stamp text.
struct StampedName {
  char path[32];
  char stamp[12];
};

// Tries per name before the last candidate is taken as it is; far more than
// any installation leaves lying about, it only keeps the search finite.
constexpr int kMaxStampTries = 100000;

void FormatStampedName(int64_t seconds, const char* extension, StampedName& name) {
  const unsigned stamp = static_cast<unsigned>(static_cast<uint64_t>(seconds) & 0xFFFFFFFFu);
  std::snprintf(name.stamp, sizeof name.stamp, "%08X", stamp);
  std::snprintf(name.path, sizeof name.path, ".%cLOG%c%s.%s", qx::kPathSeparator,
                qx::kPathSeparator, name.stamp, extension);
}

// The first free name: the current time as stamp, then, while a file of that
// name exists, the current time plus 1, plus 2, ... re-reading the clock for
// each try. Event record and message files both take their names this way,
// so events within one second keep a file each.
StampedName FirstFreeName(const char* extension) {
  StampedName name;
  for (int i = 0;; ++i) {
    FormatStampedName(qx::EpochSeconds() + i, extension, name);
    if (!qx::FileExists(name.path) || i == kMaxStampTries) return name;
  }
}

// Writes `content` as the whole file (replacing it). A file that cannot be
// opened is skipped; one that cannot be written completely (a full disk) is
// removed again, so no cut record stays behind.
void WriteWholeFile(const char* path, const char* content) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return;
  const size_t length = std::strlen(content);
  bool ok = std::fwrite(content, 1, length, file) == length;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::remove(path);
}

void WriteEventRecordFile(const EventRecord& record, const StampedName& name) {
  char content[512];
  std::snprintf(content, sizeof content, "%d\n%s\n%d\n%d\n%d\n%d\n", record.AlarmNumber,
                record.MessageText, 0, 0, 0, 0);
  WriteWholeFile(name.path, content);
}

// Lines of the message file by telegram type: the message text, the section
// line, and for types 1 and 2 the message lines.
void WriteMessageFile(const EventRecord& record, const StampedName& name) {
  char content[2048];
  int used = std::snprintf(content, sizeof content, "%s\n[Messages]\n", record.MessageText);
  char* rest = content + used;
  const size_t room = sizeof content - used;
  if (g_config.ProtocolTyp == 1) {
    std::snprintf(rest, room, "Msg1=%s\n", record.MessageText);
  } else if (g_config.ProtocolTyp == 2) {
    if (g_config.ShowMessage4InDisplay) {
      std::snprintf(rest, room, "Msg1=%s%s\nMsg2=%s%10s\n", record.Text2, record.Text1,
                    record.Address, record.Text4);
    } else {
      std::snprintf(rest, room, "Msg1=%s%s\nMsg2=%s\n", record.Text2, record.Text1, record.Address);
    }
  }
  WriteWholeFile(name.path, content);
}

void WriteQuoted(const char* file, const char* key, const char* text) {
  char value[300];
  std::snprintf(value, sizeof value, "%c%s%c", 0x22, text, 0x22);
  qx::WritePrivateProfileString("Messages", key, value, file);
}

// The three message profiles: the compact text, its first 14 characters, and
// its characters from the 16th on (the 15th goes to neither).
void WriteMessageProfiles(const EventRecord& record) {
  char compact[256];
  CompactBlanks(record.MessageText, compact, sizeof compact);
  char key[16];
  std::snprintf(key, sizeof key, "%d", record.AlarmNumber);
  WriteQuoted("qxamsg.ini", key, compact);
  if (!g_config.Write2ndMsgToIni) return;
  char head[16];
  std::snprintf(head, sizeof head, "%.14s", compact);
  WriteQuoted("qxamsg1.ini", key, head);
  WriteQuoted("qxamsg2.ini", key, std::strlen(compact) > 15 ? compact + 15 : "");
}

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

BatchLauncher g_launchBatch = LaunchDetached;

void LaunchDetached(const char* commandLine) {
  char copy[512];
  std::snprintf(copy, sizeof copy, "%s", commandLine);
  CProcess process(copy);
  process.Run(1, 1);  // a failed start is not reported
  process.Detach();
}

void CompactBlanks(const char* text, char* out, unsigned outSize) {
  if (outSize == 0) return;
  unsigned used = 0;
  for (const char* p = text; *p && used + 1 < outSize; ++p) {
    if (p[0] == ' ' && p[1] == ' ') continue;
    out[used++] = *p;
  }
  out[used] = '\0';
}

void DeliverEvent(const EventRecord& record, StatusSink* sink) {
  if (sink) sink->Show(record.DisplayLine);

  const StampedName recordFile = FirstFreeName("ALR");
  WriteEventRecordFile(record, recordFile);

  const char* batchPath = recordFile.path;
  const char* batchStamp = "";
  StampedName messageFile;
  if (g_config.WriteMsgToIni) {
    WriteMessageProfiles(record);
  } else {
    messageFile = FirstFreeName("MSG");
    WriteMessageFile(record, messageFile);
    batchPath = messageFile.path;
    batchStamp = messageFile.stamp;
  }

  char command[512];
  FormatBatchCommand(record, batchPath, batchStamp, command, sizeof command);
  if (g_launchBatch) g_launchBatch(command);
}
