// The status lines' local-time prefix, to the millisecond.
#include <chrono>
#include <cstdio>

#include "platform/platform.h"
#include "standin/program/status_output.h"

namespace qxhost {

namespace {

// Runs as the StatusPrefix that PrintStatusLine calls under the output lock, so nothing comes
// between it and the text.
void PrintTimestamp() {
  using namespace std::chrono;
  auto now = system_clock::now().time_since_epoch();
  long long ms = duration_cast<milliseconds>(now).count();
  // ToLocalTime is given whole seconds; the remainder is printed separately: 5250 ms gives 5 and
  // ".250".
  qx::LocalTime local = qx::ToLocalTime(ms / 1000);
  std::printf("%02d:%02d:%02d.%03d ", local.hour, local.minute, local.second,
              static_cast<int>(ms % 1000));
}

}  // namespace

void SetStatusTimestamps(bool on) { SetStatusPrefix(on ? PrintTimestamp : nullptr); }

}  // namespace qxhost
