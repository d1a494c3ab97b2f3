// Splitting a command line into arguments exactly as CommandLineToArgvW
// does, for platforms whose processes take an argument vector.
#pragma once

namespace qx {

// The longest command line Win32 accepts; longer ones are refused.
constexpr unsigned kMaxCommandLine = 32767;

// Splits commandLine. Returns one malloc'ed block holding the argument
// vector (terminated by a null pointer) and the texts; release it with
// free(). *argc gets the count. Returns nullptr (and *argc 0) for an empty or
// over-long command line, or when memory runs out.
//
// The rules: the program name (argument 0) runs to the first blank or tab,
// or, when it starts with a double quote, to the next double quote, with no
// other escapes. In the later arguments blanks and tabs separate arguments
// outside quotes; 2n backslashes before a quote give n backslashes and the
// quote opens or closes a quoted part, 2n+1 give n backslashes and a literal
// quote; backslashes not before a quote are literal; inside a quoted part
// two quotes in a row give one literal quote.
char** SplitCommandLine(const char* commandLine, int* argc);

}  // namespace qx
