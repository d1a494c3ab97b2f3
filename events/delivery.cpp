// Passing a decoded event on: status line, event record file, message file or
// message profiles, and the installation's batch file.
#include "events/delivery.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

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

// After this many taken names in a row the search reads LOG once instead of
// asking for every further name: a burst of events leaves a long run of
// taken seconds behind it, and asking for each made every event of the
// burst slower than the one before. One listing serves both names of an
// event. It is taken only while the runs met are long against the number of
// entries the last listing had, so a LOG full of old files is not read
// whole for a short run.
constexpr int kTriesBeforeListing = 8;
constexpr int kListedStamps = 1 << 17;  // more than kMaxStampTries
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
  qx::ForEachDirectoryEntry(directory, MarkTaken, &g_taken);
}

bool SeenTaken(int kind, int64_t seconds) {
  const int64_t offset = seconds - g_taken.first;
  return offset >= 0 && offset < kListedStamps &&
         (g_taken.bits[kind][offset / 8] >> (offset % 8) & 1);
}

// The first free name: the current time as stamp, then, while a file of that
// name exists, the current time plus 1, plus 2, ... re-reading the clock for
// each try. Event record and message files both take their names this way,
// so events within one second keep a file each. A name the listing saw is
// taken; every other one is tried by creating its file, which answers
// whether it is free in the same step (the OS looks the name up once, and
// no other writer can take it in between). Returns the file created under
// `name`, or null when none could be (a missing LOG): the event goes on
// without it, under the name that was free.
std::FILE* CreateFirstFree(const char* extension, StampedName& name) {
  const int kind = KindOf(extension);
  bool useListing = false;
  for (int i = 0;; ++i) {
    const int64_t seconds = qx::EpochSeconds() + i;
    if (i == kTriesBeforeListing) {
      // Asking for a name costs about as much as two entries of a listing,
      // and one listing serves both names of the event.
      if (!g_taken.valid && 4L * g_taken.lastRun[kind] >= g_taken.entries) ListTaken(seconds);
      useListing = g_taken.valid;
    }
    if (useListing && SeenTaken(kind, seconds) && i < kMaxStampTries) continue;
    FormatStampedName(seconds, extension, name);
    std::FILE* file = qx::CreateNewFile(name.path);
    if (!file && i == kMaxStampTries) file = std::fopen(name.path, "wb");
    if (file || i == kMaxStampTries || !qx::FileExists(name.path)) {
      g_taken.lastRun[kind] = i;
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

// Batch starts are made by a thread of their own, one after another in the
// order of the events: starting a process holds its caller until the new
// process exists (about half a millisecond natively, some 15-20 ms under
// Wine), and the panel waits for the ACK all that time. A failed start is not
// reported either way. When the queue is full the receiver waits for room.
constexpr int kQueuedBatches = 64;
constexpr unsigned kLauncherStackBytes = 0x10000;
constexpr int kLaunchDelayMs = 1;

struct BatchQueue {
  qx::Lock lock;
  qx::Event queued{false};  // set while a command waits
  qx::Event room{true};     // set while there is room for one more
  char commands[kQueuedBatches][512];
  int first = 0;  // index of the oldest command
  int count = 0;
};

// Made on first use and never destroyed: the launcher thread waits on it
// until the process ends, and an event cannot be destroyed under a waiter.
alignas(BatchQueue) unsigned char g_batchStorage[sizeof(BatchQueue)];
BatchQueue* g_batches = nullptr;
bool g_launcherFailed = false;

void LauncherThread(void* raw) {
  BatchQueue& q = *static_cast<BatchQueue*>(raw);
  char command[sizeof q.commands[0]];
  for (;;) {
    q.lock.Acquire();
    if (q.count == 0) {
      q.queued.Reset();
      q.lock.Release();
      q.queued.Wait();
      // Woken by the receiver in the middle of an event: let it send the
      // ACK first instead of taking the processor from it right then.
      qx::SleepMs(kLaunchDelayMs);
      continue;
    }
    std::memcpy(command, q.commands[q.first], sizeof command);
    q.first = (q.first + 1) % kQueuedBatches;
    --q.count;
    q.room.Set();
    q.lock.Release();
    g_startQueuedBatch(command);
  }
}

}  // namespace

void StartBatchLauncher() {
  if (g_batches || g_launcherFailed) return;
  BatchQueue* q = new (g_batchStorage) BatchQueue;
  if (qx::StartThread(LauncherThread, q, kLauncherStackBytes))
    g_batches = q;
  else
    g_launcherFailed = true;  // the queue stays unused
}

void QueueBatchStart(const char* commandLine) {
  StartBatchLauncher();
  if (!g_batches) {
    LaunchDetached(commandLine);
    return;
  }
  BatchQueue& q = *g_batches;
  for (;;) {
    q.lock.Acquire();
    if (q.count < kQueuedBatches) {
      char* slot = q.commands[(q.first + q.count) % kQueuedBatches];
      std::snprintf(slot, sizeof q.commands[0], "%s", commandLine);
      ++q.count;
      q.queued.Set();
      q.lock.Release();
      return;
    }
    q.room.Reset();
    q.lock.Release();
    q.room.Wait();
  }
}

BatchLauncher g_launchBatch = QueueBatchStart;
BatchLauncher g_startQueuedBatch = LaunchDetached;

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
  if (g_launchBatch) g_launchBatch(command);
}
