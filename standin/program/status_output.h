// The host's status output: every shown text becomes one line on standard
// output, flushed at once. Thread-safe: concurrent lines never mix.
// status_output.cpp needs no C++ library (the Microsoft-ABI host has it too);
// the timestamps' clock is status_timestamps.cpp's.
#pragma once

namespace qxhost {

// Prefixes every line with the local time "HH:MM:SS.mmm " when on.
void SetStatusTimestamps(bool on);

// What is written before each line, under the output lock; nullptr: nothing.
using StatusPrefix = void (*)();
void SetStatusPrefix(StatusPrefix prefix);

// Writes `text` unchanged plus a line feed and flushes. Returns 1.
int PrintStatusLine(const char* text);

// Flushes standard output and standard error before the process ends, and
// keeps the output lock from then on, so no thread is inside a write of
// ours when the process goes.
void FlushOutputForEnd();

}  // namespace qxhost
