// Command-line splitting with the rules of CommandLineToArgvW.
#include "platform/command_line.h"

#include <cstdlib>
#include <cstring>

namespace qx {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

char** SplitCommandLine(const char* commandLine, int* argc) {
  *argc = 0;
  if (!commandLine || !commandLine[0]) return nullptr;
  size_t length = std::strlen(commandLine);
  if (length > kMaxCommandLine) return nullptr;
  // Every argument but the first takes at least two characters of the line
  // (a separator and a character), so length + 2 pointers always suffice;
  // each text is at most its part of the line plus a terminator.
  size_t pointers = length + 2;
  size_t bytes = pointers * sizeof(char*) + 2 * length + 2;
  char** argv = static_cast<char**>(std::malloc(bytes));
  if (!argv) return nullptr;
  char* d = reinterpret_cast<char*>(argv + pointers);
  const char* s = commandLine;
  int count = 0;

  // The program name.
  argv[count++] = d;
  if (*s == '"') {
    ++s;
    while (*s && *s != '"') *d++ = *s++;
    if (*s == '"') ++s;
  } else {
    while (*s && !IsSeparator(*s)) *d++ = *s++;
  }
  *d++ = '\0';
  while (IsSeparator(*s)) ++s;

  // The arguments.
  if (*s) argv[count++] = d;
  int quotes = 0;       // 1 inside a quoted part
  int backslashes = 0;  // in a row just before the current character
  while (*s) {
    if (IsSeparator(*s) && quotes == 0) {
      *d++ = '\0';
      while (IsSeparator(*s)) ++s;
      if (*s) argv[count++] = d;
      backslashes = 0;
    } else if (*s == '\\') {
      *d++ = *s++;
      ++backslashes;
    } else if (*s == '"') {
      if (backslashes % 2 == 0) {
        d -= backslashes / 2;  // half the backslashes; the quote toggles
        ++quotes;
      } else {
        d -= backslashes / 2 + 1;  // half the backslashes and a literal quote
        *d++ = '"';
      }
      ++s;
      backslashes = 0;
      // A run of quotes: each third one is literal (a quoted "" gives ").
      while (*s == '"') {
        if (++quotes == 3) {
          *d++ = '"';
          quotes = 0;
        }
        ++s;
      }
      if (quotes == 2) quotes = 0;
    } else {
      *d++ = *s++;
      backslashes = 0;
    }
  }
  *d = '\0';
  argv[count] = nullptr;
  *argc = count;
  return argv;
}

}  // namespace qx
