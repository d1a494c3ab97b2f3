// One run of the bare receive loop (bench/bare_loop_*.c) on a pty: natively
// the program on the pty's slave, under Wine the Win32 program in a Wine
// prefix of its own (so its wineserver is measured apart from the host's),
// the pty mapped to a COM port of that prefix.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/e2e/harness.h"

namespace qxbench {

class BareLoopRun {
 public:
  // program: qx_bare_loop or qx_bare_loop.exe; prefix: the Wine prefix for
  // the .exe (made ready here), unused natively.
  BareLoopRun(const std::string& program, const std::string& prefix, const std::string& device);
  ~BareLoopRun();  // stops it
  BareLoopRun(const BareLoopRun&) = delete;
  BareLoopRun& operator=(const BareLoopRun&) = delete;

  bool Start();
  void Stop();
  pid_t Pid() const { return pid_; }
  bool Win32() const { return win32_; }
  const std::string& Prefix() const { return prefix_; }

 private:
  std::string program_;
  std::string prefix_;
  std::string device_;
  bool win32_;
  std::unique_ptr<qxe2e::PortMapping> port_;  // win32: COMn in prefix_
  pid_t pid_ = -1;
};

}  // namespace qxbench
