// Under Win32, CommandLineToArgvW as the reference for the command-line
// split.
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <string>
#include <vector>

#include "tests/unit/platform_command_line_test.h"

namespace qxcmdtest {

// Converts the line from the ANSI code page to UTF-16, has CommandLineToArgvW split it and
// converts each argument back, so that callers compare 8-bit strings. Returns false only when that
// call gives no argv.
bool OsSplitCommandLine(const char* commandLine, std::vector<std::string>* args) {
  args->clear();
  int length = MultiByteToWideChar(CP_ACP, 0, commandLine, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, commandLine, -1, &wide[0], length);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &argc);
  if (!argv) return false;
  for (int i = 0; i < argc; ++i) {
    int size = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, argv[i], -1, &text[0], size, nullptr, nullptr);
    // The length -1 makes the counts include the terminator, which would otherwise stay in the
    // string and spoil comparisons.
    text.resize(static_cast<size_t>(size) - 1);
    args->push_back(text);
  }
  // The array from CommandLineToArgvW belongs to the caller and must be released with LocalFree.
  LocalFree(argv);
  return true;
}

}  // namespace qxcmdtest
