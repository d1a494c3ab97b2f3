// Scratch directory, fixed clock and checks for the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/os_calls.h"
#include "plugin/config.h"
#include "plugin/paths.h"

namespace qxfuzz {

// abort runs no atexit handlers, so the scratch directory stays behind after a failed check.
void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n%s:%d: fuzz check failed: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

// Empty until EnterScratchDir has created the directory; RemoveScratch does nothing while it is.
std::string g_scratch;

void RemoveTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
      std::string child = path + "/" + entry->d_name;
      struct stat info;
      // lstat does not follow links: a link to a directory is unlinked itself, and what it points
      // to stays.
      if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        RemoveTree(child);
      else
        unlink(child.c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

void RemoveScratch() {
  if (g_scratch.empty() || std::getenv("QX_KEEP_TEST_DIRS")) return;
  // Leaves the directory before deleting it; if that fails, nothing is removed.
  if (chdir("/") == 0) RemoveTree(g_scratch);
}

}  // namespace

std::string EnterScratchDir(const char* name) {
  struct stat info;
  std::string base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
  // QX_FUZZ_TMP takes precedence over both default places.
  if (const char* tmp = std::getenv("QX_FUZZ_TMP")) base = tmp;
  std::string pattern = base + "/" + name + "-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) Fail(__FILE__, __LINE__, "cannot create a scratch directory");
  g_scratch = buffer.data();
  if (chdir(g_scratch.c_str()) != 0) Fail(__FILE__, __LINE__, "cannot enter " + g_scratch);
  std::atexit(RemoveScratch);
  return g_scratch;
}

void EmptyDir(const char* directory) {
  for (const std::string& name : qxtest::ListDir(directory))
    unlink((std::string(directory) + "/" + name).c_str());
}

int64_t FixedNow() {
  // Converted on the first call only; later calls return the same value.
  static const int64_t now = qx::FromLocalTime(qx::LocalTime{2026, 10, 18, 14, 5, 0});
  return now;
}

void UseFixedClock() { qx::g_osCalls.epochSeconds = FixedNow; }

// The memset has to come first, as it would wipe the texts and defaults set after it. Call
// UseFixedClock before, because the paths are built from the current time.
void DefaultPluginState() {
  std::memset(&g_config, 0, sizeof g_config);
  std::snprintf(g_config.Port, sizeof g_config.Port, "%s", kDefaultPort);
  std::snprintf(g_config.Mode, sizeof g_config.Mode, "%s", kDefaultMode);
  for (const ConfigKey& k : kConfigKeys) g_config.*k.field = k.defaultValue;
  BuildPluginPaths("QXPANELLINK.DLL", qx::LocalNow(), g_paths);
}

int LastLineSink::Show(const char* text) {
  last = text;
  ++shown;
  return 1;
}

bool IsCleanText(const char* text, size_t capacity) {
  for (size_t i = 0; i < capacity; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control bytes; as
    // unsigned they pass.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) return true;
    if (c < 0x20 || c == 0x7F) return false;
  }
  // No terminator within `capacity`; one in the very last byte would still have counted.
  return false;
}

}  // namespace qxfuzz
