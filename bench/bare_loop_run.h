// One run of the bare loop (bench/bare_loop.h) on a pty: natively the
// program on the pty's slave, under Wine the Win32 program in a Wine prefix
// of its own (so its wineserver is measured apart from the host's), the pty
// mapped to a COM port of that prefix.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace qxbench {

struct BareLoopSetup {
  std::string program;  // qx_bare_loop, or qx_bare_loop.exe (run under Wine)
  std::string prefix;   // its Wine prefix (made ready here); unused natively
  std::string deliver;  // "": the receive loop only; "msg" or "ini": the work per event too
  std::string folder;   // its current directory (where the work's files go)
};

class BareLoopRun {
 public:
  BareLoopRun(const BareLoopSetup& setup, const std::string& device);
  ~BareLoopRun();  // stops it
  BareLoopRun(const BareLoopRun&) = delete;
  BareLoopRun& operator=(const BareLoopRun&) = delete;

  bool Start();
  void Stop();
  pid_t Pid() const { return pid_; }
  bool Win32() const { return win32_; }

 private:
  bool PrepareWine();
  std::vector<std::string> Arguments() const;

  BareLoopSetup setup_;
  std::string device_;
  bool win32_;
  std::unique_ptr<qxe2e::PortMapping> port_;  // win32: COMn in the prefix
  pid_t pid_ = -1;
};

}  // namespace qxbench
