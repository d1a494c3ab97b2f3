// The replaceable clock every time reading goes through.
#include "platform/clock.h"

#include <atomic>

namespace qx {

static std::atomic<EpochSource> g_epochSource{nullptr};

int64_t EpochSeconds() {
  EpochSource source = g_epochSource.load();
  return source ? source() : SystemEpochSeconds();
}

void SetEpochSourceForTesting(EpochSource source) { g_epochSource.store(source); }

}  // namespace qx
