// Writing the event record file, the message file and the message profiles
// of one event.
#include "events/event_files.h"

#include <cstdio>
#include <cstring>

#include "platform/os_calls.h"
#include "plugin/config.h"

namespace {

// Writes `content` as the whole of the new file `file` at `path` and closes
// it. Without a file nothing is written; one that cannot be written
// completely (a full disk) is removed again, so no cut record stays behind.
bool WriteWholeFile(std::FILE* file, const char* path, const char* content) {
  if (!file) return false;
  const size_t length = std::strlen(content);
  bool ok = std::fwrite(content, 1, length, file) == length;
  // Flushed and checked before fclose: the Win32 build's C runtime lets
  // fclose report success although its flush failed (a full disk).
  ok = std::fflush(file) == 0 && ok;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::remove(path);
  return ok;
}

void WriteQuoted(const char* file, const char* key, const char* text,
                 UnwrittenProfiles& unwritten) {
  char value[300];
  std::snprintf(value, sizeof value, "%c%s%c", 0x22, text, 0x22);
  if (!qx::g_osCalls.writePrivateProfileString.load()("Messages", key, value, file))
    unwritten.names[unwritten.count++] = file;
}

}  // namespace

bool WriteEventRecordFile(const EventRecord& record, std::FILE* file, const char* path) {
  char content[512];
  std::snprintf(content, sizeof content, "%d\n%s\n%d\n%d\n%d\n%d\n", record.AlarmNumber,
                record.MessageText, 0, 0, 0, 0);
  return WriteWholeFile(file, path, content);
}

// Lines of the message file by layout: the message text, the section line,
// and for layouts 1 and 2 the message lines.
bool WriteMessageFile(const EventRecord& record, std::FILE* file, const char* path) {
  char content[2048];
  int used = std::snprintf(content, sizeof content, "%s\n[Messages]\n", record.MessageText);
  char* rest = content + used;
  const size_t room = sizeof content - used;
  if (record.Layout == 1) {
    std::snprintf(rest, room, "Msg1=%s\n", record.MessageText);
  } else if (record.Layout == 2) {
    if (g_config.ShowMessage4InDisplay) {
      std::snprintf(rest, room, "Msg1=%s%s\nMsg2=%s%10s\n", record.Text2, record.Text1,
                    record.Address, record.Text4);
    } else {
      std::snprintf(rest, room, "Msg1=%s%s\nMsg2=%s\n", record.Text2, record.Text1, record.Address);
    }
  }
  return WriteWholeFile(file, path, content);
}

// The three message profiles: the compact text, its first 14 characters, and
// its characters from the 16th on (the 15th goes to neither).
UnwrittenProfiles WriteMessageProfiles(const EventRecord& record) {
  UnwrittenProfiles unwritten{};
  char compact[256];
  CompactBlanks(record.MessageText, compact, sizeof compact);
  char key[16];
  std::snprintf(key, sizeof key, "%d", record.AlarmNumber);
  WriteQuoted("qxamsg.ini", key, compact, unwritten);
  if (!g_config.Write2ndMsgToIni) return unwritten;
  char head[16];
  std::snprintf(head, sizeof head, "%.14s", compact);
  WriteQuoted("qxamsg1.ini", key, head, unwritten);
  WriteQuoted("qxamsg2.ini", key, std::strlen(compact) > 15 ? compact + 15 : "", unwritten);
  return unwritten;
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
