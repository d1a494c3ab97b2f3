// The console on Windows: panel letters through the console's wide-character
// output, whatever code page the console is set to; Ctrl+C and Ctrl+Break
// through the console's control handler.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "tools/common/console.h"
#include "tools/common/text_encoding.h"

namespace qxtools {

namespace {

std::atomic<bool> g_ctrlC{false};

BOOL WINAPI OnConsoleControl(DWORD) {
  g_ctrlC = true;
  return TRUE;
}

HANDLE ConsoleOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) ? out : nullptr;
}

}  // namespace

void PrintText(const std::string& text, TextBytes bytes) {
  std::fflush(stdout);
  HANDLE console = bytes == TextBytes::Converted ? ConsoleOutput() : nullptr;
  if (!console) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  std::u16string wide = Utf16FromPanelText(text);
  // In pieces: old consoles refuse one very long write.
  constexpr size_t kPiece = 8192;
  for (size_t at = 0; at < wide.size(); at += kPiece) {
    DWORD count = static_cast<DWORD>(wide.size() - at < kPiece ? wide.size() - at : kPiece);
    DWORD written = 0;
    WriteConsoleW(console, reinterpret_cast<const wchar_t*>(wide.data() + at), count, &written,
                  nullptr);
  }
}

bool StdoutIsConsole() { return ConsoleOutput() != nullptr; }

int ConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE console = ConsoleOutput();
  if (!console || !GetConsoleScreenBufferInfo(console, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void CatchCtrlC() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool CtrlCPressed() { return g_ctrlC; }

}  // namespace qxtools
