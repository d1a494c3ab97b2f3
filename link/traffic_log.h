// The daily traffic log named by LogPath: entries of the receiver, the
// watchdog's alarm line, and the lock that guards LogPath.
#pragma once

#include <cstddef>

#include "platform/clock.h"

// Appends `text` and "\n" to the existing log file, in append mode; never
// creates it (nothing is written when there is no file for the day).
// Independent of WriteToLog. Thread-safe (takes a copy of LogPath under its
// lock, and writes under the one lock of the log file).
void AppendLogLine(const char* text);

// Appends one entry of `length` bytes to the log file, creating the file when
// missing; skipped when it cannot be opened. The caller decides by the
// switches whether to write. Thread-safe (under the one lock of the log file).
void WriteLogEntry(const char* bytes, size_t length);

// Rebuilds LogPath for `date` under the LogPath lock. Thread-safe.
void RebuildLogPath(const qx::LocalTime& date);

// Copies LogPath, taken under its lock, into `out`. Thread-safe.
void CopyLogPath(char* out, size_t outSize);

// Test seam: called by each writer with the day's file open, under the log
// file's lock, just before it writes. nullptr (the default): none.
enum class LogWriter { kReceiver, kWatchdog };
using LogWriteSeam = void (*)(LogWriter writer);
void SetLogWriteSeamForTesting(LogWriteSeam seam);
