// The daily traffic log: one open-write-close per entry, so the receiver and
// the watchdog never hold the file across entries.
#include "link/traffic_log.h"

#include <cstdio>
#include <cstring>

#include "plugin/paths.h"

// Guards g_paths.LogPath: rewritten by the receiver, read by the watchdog.
static qx::Lock g_logPathLock;

void RebuildLogPath(const qx::LocalTime& date) {
  qx::LockGuard guard(g_logPathLock);
  FormatLogPath(g_paths.ModuleBaseName, date, g_paths.LogPath, sizeof g_paths.LogPath);
}

void CopyLogPath(char* out, size_t outSize) {
  if (outSize == 0) return;
  qx::LockGuard guard(g_logPathLock);
  std::snprintf(out, outSize, "%s", g_paths.LogPath);
}

// Binary modes: the entries' bytes land in the file unchanged on every
// platform (a line feed stays one line feed).
void WriteLogEntry(const char* bytes, size_t length) {
  char path[sizeof g_paths.LogPath];
  CopyLogPath(path, sizeof path);
  FILE* file = std::fopen(path, "a+b");
  if (!file) return;
  std::fwrite(bytes, 1, length, file);
  std::fclose(file);
}

void AppendLogLine(const char* text) {
  char path[sizeof g_paths.LogPath];
  CopyLogPath(path, sizeof path);
  FILE* file = std::fopen(path, "r+b");  // update: the file must already exist
  if (!file) return;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    std::fwrite(text, 1, std::strlen(text), file);
    std::fputc('\n', file);
  }
  std::fclose(file);
}
