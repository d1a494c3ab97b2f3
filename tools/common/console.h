// Standard output as the tools' console takes it, and Ctrl+C.
// Backends: console_posix.cpp, console_win32.cpp.
#pragma once

#include <string>

namespace qxtools {

// How texts with panel letters (Windows-1252, text_encoding.h) go out.
enum class TextBytes {
  Converted,  // in the console's encoding: UTF-8 where the locale says so
              // (POSIX), UTF-16 through the console's wide output (Windows)
  Raw,        // the bytes as they are (for scripts; also where the
              // encoding is neither: a POSIX locale that is not UTF-8, or
              // Windows output into a file or a pipe)
};

// Writes `text` to standard output and flushes it. Texts printed with
// printf before are flushed first, so the order stays.
void PrintText(const std::string& text, TextBytes bytes);

// Whether standard output is a terminal (POSIX) or a console (Windows),
// where a line can be rewritten in place with "\r".
bool StdoutIsConsole();

// The console's width in characters, 0 when unknown (no console).
int ConsoleColumns();

// From now on Ctrl+C (and on POSIX SIGTERM) only sets a flag that
// CtrlCPressed() reads, instead of ending the program.
void CatchCtrlC();
bool CtrlCPressed();

}  // namespace qxtools
