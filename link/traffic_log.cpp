// The daily traffic log: one open-write-close per entry, so the receiver and
// the watchdog never hold the file across entries, and one lock around every
// write, so no entry lands inside another.
#include "link/traffic_log.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "plugin/paths.h"

// Guards g_paths.LogPath: rewritten by the receiver, read by the watchdog.
static qx::Lock g_logPathLock;
// Held across every open-write-close of the day's file (taken after the
// path is copied, never with g_logPathLock held).
static qx::Lock g_logFileLock;
static std::atomic<LogWriteSeam> g_writeSeam{nullptr};

void RebuildLogPath(const qx::LocalTime& date) {
  qx::LockGuard guard(g_logPathLock);
  FormatLogPath(g_paths.ModuleBaseName, date, g_paths.LogPath, sizeof g_paths.LogPath);
}

void CopyLogPath(char* out, size_t outSize) {
  if (outSize == 0) return;
  qx::LockGuard guard(g_logPathLock);
  std::snprintf(out, outSize, "%s", g_paths.LogPath);
}

void SetLogWriteSeamForTesting(LogWriteSeam seam) { g_writeSeam.store(seam); }

static void AtSeam(LogWriter writer) {
  if (LogWriteSeam seam = g_writeSeam.load()) seam(writer);
}

// Binary modes: the entries' bytes land in the file unchanged on every
// platform (a line feed stays one line feed).
void WriteLogEntry(const char* bytes, size_t length) {
  char path[sizeof g_paths.LogPath];
  CopyLogPath(path, sizeof path);
  qx::LockGuard guard(g_logFileLock);
  FILE* file = std::fopen(path, "a+b");
  if (!file) return;
  AtSeam(LogWriter::kReceiver);
  std::fwrite(bytes, 1, length, file);
  std::fclose(file);
}

// Append mode on the existing file only: the line goes to the end as it is
// when written, never over bytes another handle added since the open.
void AppendLogLine(const char* text) {
  char path[sizeof g_paths.LogPath];
  CopyLogPath(path, sizeof path);
  qx::LockGuard guard(g_logFileLock);
  FILE* file = qx::OpenExistingForAppend(path);
  if (!file) return;
  AtSeam(LogWriter::kWatchdog);
  std::fwrite(text, 1, std::strlen(text), file);
  std::fputc('\n', file);
  std::fclose(file);
}
