// The console on POSIX: UTF-8 when the locale's character set is UTF-8;
// SIGINT and SIGTERM as Ctrl+C.
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "tools/common/console.h"
#include "tools/common/text_encoding.h"

namespace qxtools {

namespace {

std::atomic<bool> g_ctrlC{false};

void OnCtrlC(int) { g_ctrlC = true; }

// The character set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG), without changing the program's own locale.
bool LocaleIsUtf8() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  const char* codeset = nl_langinfo_l(CODESET, locale);
  bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  freelocale(locale);
  return utf8;
}

}  // namespace

void PrintText(const std::string& text, TextBytes bytes) {
  static const bool utf8 = LocaleIsUtf8();
  const std::string& out = bytes == TextBytes::Converted && utf8 ? Utf8FromPanelText(text) : text;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

bool StdoutIsConsole() { return isatty(STDOUT_FILENO) == 1; }

int ConsoleColumns() {
  struct winsize size;
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void CatchCtrlC() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnCtrlC;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool CtrlCPressed() { return g_ctrlC; }

}  // namespace qxtools
