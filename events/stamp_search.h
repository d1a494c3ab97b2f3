// Stamped names of the event files: ".\LOG\<stamp>.<ext>", the stamp being
// the first free second from the clock on. The search remembers where it
// ended and reads LOG once instead of asking for a long run of taken names.
// Used by the receiver thread only (DeliverEvent's thread).
#pragma once

#include <cstdint>
#include <cstdio>

// Taken names in a row the stamp search steps over before it gives up: the
// name at this offset is the last candidate. When it is taken as well, the
// event goes on without that file (as for a missing LOG) under that name;
// an existing file is never opened for writing.
constexpr int kMaxStampTries = 100000;

// A name ".\LOG\<stamp>.<ext>" (platform separator) and its stamp text.
struct StampedName {
  char path[32];
  char stamp[12];
};

// The first free name for `extension` ("ALR" or "MSG"): the current time as
// stamp (or the remembered stamp while the clock is behind it), then, while
// an entry of any kind holds that name, plus 1, plus 2, ... re-reading the
// clock for each try. Returns the file created under `name`, or null when none could
// be (a missing LOG, or every name up to the last candidate taken): the
// event goes on without it, under the name meant for it.
std::FILE* CreateFirstFree(const char* extension, StampedName& name);

// A listing of LOG serves one event only: DeliverEvent calls this before the
// searches of each event.
void ForgetLogListing();

// Forgets where the last searches ended, as at load (tests and benchmarks
// that reuse one clock reading with a LOG emptied in between).
void ResetStampSearch();
