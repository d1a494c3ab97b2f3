// The plug-in's calls into the operating system that tests may replace, in
// one table: thread and process starts, the exclusive creation of a file,
// directory listings, profile writes and the clock. Each entry is the
// platform layer's function until a test puts a recorder or a refusal in its
// place; the plug-in makes these calls through the table only. The entries
// are atomic, so a test may swap one while plug-in threads run.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace qx {

struct OsCalls {
  // qx::StartThread: DllInit's worker threads.
  std::atomic<void* (*)(ThreadMain fn, void* arg, unsigned stackBytes)> startThread;
  // qx::StartProcess: CProcess::Run, and so every batch start. A recorder
  // that creates nothing returns 0 with `info` zeroed.
  std::atomic<int (*)(const char* commandLine, int showMinimized, int newConsole,
                      ProcessInfo* info)>
      startProcess;
  // qx::CreateNewFile: each try of the stamp search.
  std::atomic<std::FILE* (*)(const char* path, bool* nameTaken)> createNewFile;
  // qx::ForEachDirectoryEntry: the stamp search's listing of LOG.
  std::atomic<int (*)(const char* directory, DirectoryVisitor visit, void* context)>
      forEachDirectoryEntry;
  // qx::WritePrivateProfileString: the message profiles.
  std::atomic<int (*)(const char* section, const char* key, const char* value, const char* file)>
      writePrivateProfileString;
  // qx::SystemEpochSeconds: every reading of the clock (qx::EpochSeconds).
  std::atomic<int64_t (*)()> epochSeconds;
};
extern OsCalls g_osCalls;

// Puts the platform layer's function back into every entry.
void RestoreOsCalls();

}  // namespace qx
