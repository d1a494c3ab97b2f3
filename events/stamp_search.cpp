// The stamp search: the first free ".\LOG\<stamp>.<ext>" name per event file,
// with the remembered stamp of the last search and one listing of LOG for a
// long run of taken names.
#include "events/stamp_search.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os_calls.h"

namespace {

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
  qx::g_osCalls.forEachDirectoryEntry.load()(directory, MarkTaken, &g_taken);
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

}  // namespace

// Event record and message files both take their names this way, so events
// within one second keep a file each. A name the listing saw is taken; every
// other one is tried by creating its file, which answers whether it is free
// in the same step (the OS looks the name up once, and no other writer can
// take it in between). Whatever entry holds a name takes it, whether or not
// it can be opened; only a folder that refuses new files ends the search.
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
    bool taken = false;
    std::FILE* file = qx::g_osCalls.createNewFile.load()(name.path, &taken);
    if (file || i == kMaxStampTries || !taken) {
      g_taken.lastRun[kind] = i;
      if (file) memory = SearchMemory{true, seconds + 1};
      return file;
    }
  }
}

void ForgetLogListing() { g_taken.valid = false; }

void ResetStampSearch() {
  for (SearchMemory& memory : g_searched) memory = SearchMemory{false, 0};
  g_taken.valid = false;
  g_taken.entries = 0;
  for (int& run : g_taken.lastRun) run = 0;
}
