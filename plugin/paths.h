// Names derived from the module's own file name.
#pragma once

#include "platform/clock.h"

struct PluginPaths {
  char ModuleBaseName[260];  // file name without directory and extension
  char IniPath[272];         // "<base>.INI"
  char LogPath[280];         // "log\<base>_DDMM.LOG"; rewritten at the change of day
  char BatPath[272];         // "<base>.BAT"
};

extern PluginPaths g_paths;

// Fills `paths` from the module's full file name and the local date.
void BuildPluginPaths(const char* moduleFileName, const qx::LocalTime& today, PluginPaths& paths);

// Writes "log\<base>_DDMM.LOG" for the given date into `out`.
void FormatLogPath(const char* baseName, const qx::LocalTime& date, char* out, unsigned outSize);
