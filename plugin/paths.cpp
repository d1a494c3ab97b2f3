// Module-derived names: profile, traffic log and batch file.
#include "plugin/paths.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"

// Turns the path of the plug-in's module into the names of its files. BuildPluginPaths first
// strips the path to a base name and then forms the other names from it. FormatLogPath also works
// alone, so a new date needs only a new log name.
PluginPaths g_paths;

void FormatLogPath(const char* baseName, const qx::LocalTime& date, char* out, unsigned outSize) {
  std::snprintf(out, outSize, "log%c%s_%02d%02d.LOG", qx::kPathSeparator, baseName, date.day,
                date.month);
}

// The file name without directory (either separator) and without extension.
static void ExtractBaseName(const char* fullName, char* out, unsigned outSize) {
  char full[257];
  std::snprintf(full, sizeof full, "%s", fullName);  // at most 256 characters
  const char* name = full;
  for (const char* p = full; *p; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  std::snprintf(out, outSize, "%s", name);
  // Only the last dot cuts: "C:\v1.2\panel.x.dll" gives "panel.x". The directory is already gone,
  // so a dot in it cannot match.
  char* dot = std::strrchr(out, '.');
  if (dot) *dot = '\0';
}

void BuildPluginPaths(const char* moduleFileName, const qx::LocalTime& today, PluginPaths& paths) {
  ExtractBaseName(moduleFileName, paths.ModuleBaseName, sizeof paths.ModuleBaseName);
  std::snprintf(paths.IniPath, sizeof paths.IniPath, "%s.INI", paths.ModuleBaseName);
  std::snprintf(paths.BatPath, sizeof paths.BatPath, "%s.BAT", paths.ModuleBaseName);
  FormatLogPath(paths.ModuleBaseName, today, paths.LogPath, sizeof paths.LogPath);
}
