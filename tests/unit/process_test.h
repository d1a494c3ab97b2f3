// Platform parts of the process tests: commands that behave alike on both
// platforms (sh scripts natively, batch files under Win32) and ways to watch
// a process from outside.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/test_support.h"

namespace qxproctest {

// A command line that exits with `code`.
std::string ExitCommand(const qxtest::ScratchDir& dir, int code);

// A command line that runs until the file `stopName` appears in dir (then
// exits with 7), and gives up by itself after about two minutes.
std::string WaitCommand(const qxtest::ScratchDir& dir, const std::string& stopName);

// The id of the process WaitCommand started under this handle (bounded wait
// for it to show).
uint32_t ProcessIdOf(const qxtest::ScratchDir& dir, void* processHandle);

// True once the process with this id has ended and left nothing behind (on
// POSIX: not even a zombie). Waits up to timeoutMs.
bool WaitUntilGone(uint32_t pid, int timeoutMs);

// True while the process with this id runs.
bool IsAlive(uint32_t pid);

}  // namespace qxproctest
