// Starts a command line as a separate process and optionally watches or
// ends it. Exported from the module with its members.
#pragma once

#include <cstdint>

#include "platform/process.h"
#include "plugin/plugin_api.h"

class PLUGIN_API CProcess {
 public:
  explicit CProcess(char* commandLine);  // keeps a heap copy of the text
  ~CProcess();                           // kills a still-running process
  CProcess(const CProcess&) = delete;    // would share the text and handles
  CProcess& operator=(const CProcess& other);

  int Run(int showMinimized, int newConsole);  // 1 when the process was created
  void Detach();                               // forget the process; it runs on
  void Kill();
  int IsRunning();  // 1 exactly while the fetched exit code is 259
  void* ProcessHandle();
  int ExitCode();

 private:
  char* commandLine_;
  uint32_t exitCode_;
  qx::ProcessInfo processInfo_;
};
