// The Microsoft-ABI host's status output (the stand-in's, without its options).
#pragma once

namespace msabihost {

// Writes `text` unchanged plus a line feed and flushes. Returns 1.
int PrintStatusLine(const char* text);

// Flushes the output before the process ends and keeps the output lock, so no
// thread is inside a write when the process goes.
void FlushOutputForEnd();

}  // namespace msabihost
