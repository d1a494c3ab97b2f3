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

void FormatStampedName(int64_t seconds, const char* extension, StampedName& name) {
  const unsigned stamp = static_cast<unsigned>(static_cast<uint64_t>(seconds) & 0xFFFFFFFFu);
  std::snprintf(name.stamp, sizeof name.stamp, "%08X", stamp);
  std::snprintf(name.path, sizeof name.path, ".%cLOG%c%s.%s", qx::kPathSeparator,
                qx::kPathSeparator, name.stamp, extension);
}

// After this many taken names in a row the search reads LOG once instead of
// asking for every further name: a burst of events leaves a long run of
// taken seconds behind it, and asking for each made every event of the
// burst slower than the one before. One listing serves both names of an
// event. It is taken only while the runs met are long against the number of
// entries the last listing had, so a LOG full of old files is not read
// whole for a short run.
constexpr int kTriesBeforeListing = 8;
constexpr int kListedStamps = 1 << 17;
static_assert(kListedStamps > kMaxStampTries, "one listing covers a whole search");
constexpr int kStampedKinds = 2;
const char* const kStampedExtensions[kStampedKinds] = {"ALR", "MSG"};

// Stamps seen taken in one listing of LOG, per extension: bit k stands for
// first + k. Used by the receiver thread only (DeliverEvent's thread).
struct TakenStamps {
  bool valid;                  // listed during the current delivery
  int64_t first;               // stamp of bit 0
  long entries;                // entries the last listing had
  int lastRun[kStampedKinds];  // taken names the last search of each kind met
  unsigned char bits[kStampedKinds][kListedStamps / 8];
};
TakenStamps g_taken;

int KindOf(const char* extension) {
  for (int k = 0; k < kStampedKinds; ++k)
    if (std::strcmp(extension, kStampedExtensions[k]) == 0) return k;
  return -1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Marks a name of exactly the form FormatStampedName writes.
int MarkTaken(const char* name, void* context) {
  TakenStamps& taken = *static_cast<TakenStamps*>(context);
  ++taken.entries;
  uint32_t stamp = 0;
  for (int i = 0; i < 8; ++i) {
    const int digit = HexDigit(name[i]);
    if (digit < 0) return 1;
    stamp = stamp << 4 | static_cast<uint32_t>(digit);
  }
  const int kind = name[8] == '.' ? KindOf(name + 9) : -1;
  if (kind < 0) return 1;
  const uint32_t offset = stamp - static_cast<uint32_t>(static_cast<uint64_t>(taken.first));
  if (offset < static_cast<uint32_t>(kListedStamps))
    taken.bits[kind][offset / 8] |= 1u << (offset % 8);
  return 1;
}

void ListTaken(int64_t first) {
  std::memset(g_taken.bits, 0, sizeof g_taken.bits);
  g_taken.first = first;
  g_taken.entries = 0;
  g_taken.valid = true;
  char directory[8];
  std::snprintf(directory, sizeof directory, ".%cLOG", qx::kPathSeparator);
  g_deliveryFiles.forEachEntry(directory, MarkTaken, &g_taken);
}

bool SeenTaken(int kind, int64_t seconds) {
  const int64_t offset = seconds - g_taken.first;
  return offset >= 0 && offset < kListedStamps &&
         (g_taken.bits[kind][offset / 8] >> (offset % 8) & 1);
}

// Where the last search of each kind ended: the stamp after the name it
// created. In a burst the stamps run ahead of the clock, and a search from
// the clock would step over the whole run again (and list LOG) for every
// further event; while the clock is behind this stamp the search starts here
// instead. A name below it that was freed since is therefore not reused
// until the clock has passed it. Names above it are still tried by creating
// them, so files other programs put there are stepped over.
struct SearchMemory {
  bool valid;
  int64_t next;
};
SearchMemory g_searched[kStampedKinds];

// The first free name: the current time as stamp (or the remembered stamp
// while the clock is behind it), then, while a file of that name exists,
// plus 1, plus 2, ... re-reading the clock for each try. Event record and
// message files both take their names this way, so events within one second
// keep a file each. A name the listing saw is taken; every other one is
// tried by creating its file, which answers whether it is free in the same
// step (the OS looks the name up once, and no other writer can take it in
// between). Returns the file created under `name`, or null when none could
// be (a missing LOG, or every name up to the last candidate taken): the
// event goes on without it, under the name meant for it.
std::FILE* CreateFirstFree(const char* extension, StampedName& name) {
  const int kind = KindOf(extension);
  SearchMemory& memory = g_searched[kind];
  bool useListing = false;
  for (int i = 0;; ++i) {
    int64_t base = qx::EpochSeconds();
    if (memory.valid && memory.next > base) base = memory.next;
    const int64_t seconds = base + i;
    if (i == kTriesBeforeListing) {
      // Asking for a name costs about as much as two entries of a listing,
      // and one listing serves both names of the event.
      if (!g_taken.valid && 4L * g_taken.lastRun[kind] >= g_taken.entries) ListTaken(seconds);
      useListing = g_taken.valid;
    }
    if (useListing && SeenTaken(kind, seconds) && i < kMaxStampTries) continue;
    FormatStampedName(seconds, extension, name);
    std::FILE* file = g_deliveryFiles.createNew(name.path);
    if (file || i == kMaxStampTries || !g_deliveryFiles.exists(name.path)) {
      g_taken.lastRun[kind] = i;
      if (file) memory = SearchMemory{true, seconds + 1};
      return file;
    }
  }
}

// Writes `content` as the whole of the new file `file` at `path` and closes
// it. Without a file nothing is written; one that cannot be written
// completely (a full disk) is removed again, so no cut record stays behind.
void WriteWholeFile(std::FILE* file, const char* path, const char* content) {
  if (!file) return;
  const size_t length = std::strlen(content);
  bool ok = std::fwrite(content, 1, length, file) == length;
  // Flushed and checked before fclose: the Win32 build's C runtime lets
  // fclose report success although its flush failed (a full disk).
  ok = std::fflush(file) == 0 && ok;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::remove(path);
}

void WriteEventRecordFile(const EventRecord& record, std::FILE* file, const StampedName& name) {
  char content[512];
  std::snprintf(content, sizeof content, "%d\n%s\n%d\n%d\n%d\n%d\n", record.AlarmNumber,
                record.MessageText, 0, 0, 0, 0);
  WriteWholeFile(file, name.path, content);
}

// Lines of the message file by telegram type: the message text, the section
// line, and for types 1 and 2 the message lines.
void WriteMessageFile(const EventRecord& record, std::FILE* file, const StampedName& name) {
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
  WriteWholeFile(file, name.path, content);
}

void WriteQuoted(const char* file, const char* key, const char* text) {
  char value[300];
  std::snprintf(value, sizeof value, "%c%s%c", 0x22, text, 0x22);
  g_deliveryFiles.writeProfile("Messages", key, value, file);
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

DeliveryFiles g_deliveryFiles = {qx::CreateNewFile, qx::FileExists, qx::ForEachDirectoryEntry,
                                 qx::WritePrivateProfileString};

void ResetStampSearch() {
  for (SearchMemory& memory : g_searched) memory = SearchMemory{false, 0};
  g_taken.valid = false;
  g_taken.entries = 0;
  for (int& run : g_taken.lastRun) run = 0;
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

  g_taken.valid = false;  // a listing serves this event only
  StampedName recordFile;
  WriteEventRecordFile(record, CreateFirstFree("ALR", recordFile), recordFile);

  const char* batchPath = recordFile.path;
  const char* batchStamp = "";
  StampedName messageFile;
  if (g_config.WriteMsgToIni) {
    WriteMessageProfiles(record);
  } else {
    WriteMessageFile(record, CreateFirstFree("MSG", messageFile), messageFile);
    batchPath = messageFile.path;
    batchStamp = messageFile.stamp;
  }

  char command[512];
  FormatBatchCommand(record, batchPath, batchStamp, command, sizeof command);
  LaunchDetached(command);
}
