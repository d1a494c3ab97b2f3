// What the plug-in's benchmarks share: the profile defaults in g_config, a
// profile as the plug-in leaves it, and event telegrams as the receiver
// hands them over.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "events/telegram.h"
#include "host/StatusSink.h"
#include "platform/process.h"
#include "tools/panel/telegram.h"

namespace qxbench {

// A status sink that only counts.
class CountingSink : public StatusSink {
 public:
  int Show(const char*) override {
    ++shown;
    return 1;
  }
  long shown = 0;
};

// Stands in for process creation: starts nothing.
int NoBatch(const char* commandLine, int showMinimized, int newConsole, qx::ProcessInfo* info);

// g_config with every key at its default, and the paths of QXPANELLINK.DLL.
void DefaultConfig();

// The profile as the plug-in leaves it after its first start (every integer
// key written back) plus a "MelderFilter" section with `filters` ranges of
// 100 groups each: Filter1 covers 100-199, Filter2 200-299, ...
std::string Profile(int filters);

// A telegram as the receiver hands it over: the frame's bytes in a 1,024-byte
// buffer, zeros after it.
struct Buffer {
  char bytes[kReceiveBufferSize] = {};
  explicit Buffer(const qxpanel::Bytes& frame) {
    std::memcpy(bytes, frame.data(), std::min(frame.size(), sizeof bytes));
  }
};

// Type 1 with the default positions and three full texts.
qxpanel::Bytes Type1Frame();

// Type 2 with sections A, B and D and the detector address of `group`/7
// (group given as its decimal digits, as the panel writes it in hex nibbles).
qxpanel::Bytes Type2Frame(int group);

}  // namespace qxbench
