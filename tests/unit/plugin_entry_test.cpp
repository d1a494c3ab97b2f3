// Start-up: the names taken from the module's file name, and the threads
// DllInit starts through the table of OS calls. DllLoop's calls on the
// host's pipe service: tests/fakehost/dll_loop_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os_calls.h"
#include "plugin/config.h"
#include "plugin/entry.h"
#include "plugin/paths.h"
#include "tests/support/plugin_globals.h"
#include "tests/support/test_support.h"

namespace {

// Checks what BuildPluginPaths makes of module names and dates, then runs DllInit against a
// recorder put into qx::g_osCalls, so that thread starts made through the table are noted instead
// of carried out. The recorder's list is shared by the fixture and the callback and has to be
// emptied before each DllInit, since the fake handles are counted from it. The profile must be on
// disk and g_paths.IniPath set before DllInit runs, as the profile decides whether a watchdog is
// started.
TEST(PluginPaths, NamesComeFromTheModuleFileNameAndTheLocalDate) {
  const qx::LocalTime october18{2026, 10, 18, 9, 0, 0};
  struct Case {
    // The base name runs from the last separator, of either kind, to the last dot after it: the
    // dot in HOST.V2 belongs to a folder and does not count, and ALARMS.V2.DLL loses only .DLL.
    const char* module;
    qx::LocalTime date;
    const char* base;
    // Day before month, two digits each: 5 March gives 0503, 31 December gives 3112.
    const char* log;  // after "log" and the separator
  } cases[] = {
      {"C:\\HOST\\ALARMS.DLL", october18, "ALARMS", "ALARMS_1810.LOG"},
      {"C:\\HOST\\ALARMS", october18, "ALARMS", "ALARMS_1810.LOG"},  // no extension
      {"C:\\HOST.V2\\PLUGINS\\ALARMS", october18, "ALARMS", "ALARMS_1810.LOG"},
      {"/opt/host.d/QXPANELLINK.so", october18, "QXPANELLINK", "QXPANELLINK_1810.LOG"},
      {"C:\\HOST\\ALARMS.V2.DLL", october18, "ALARMS.V2", "ALARMS.V2_1810.LOG"},
      {"ALARMS.DLL", {2026, 3, 5, 9, 0, 0}, "ALARMS", "ALARMS_0503.LOG"},
      {"ALARMS.DLL", {2026, 12, 31, 23, 59, 59}, "ALARMS", "ALARMS_3112.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    PluginPaths paths{};
    BuildPluginPaths(c.module, c.date, paths);
    EXPECT_STREQ(paths.ModuleBaseName, c.base);
    EXPECT_EQ(paths.IniPath, std::string(c.base) + ".INI");
    EXPECT_EQ(paths.BatPath, std::string(c.base) + ".BAT");
    EXPECT_EQ(paths.LogPath, std::string("log") + qx::kPathSeparator + c.log);
  }
}

class DllInitThreads : public ::testing::Test {
 protected:
  struct Start {
    void (*fn)(void*);
    void* arg;
    unsigned stackBytes;
  };
  // The table takes a plain function pointer, which carries no fixture with it, so the list has to
  // be static and survives from one test to the next.
  static std::vector<Start>& starts() {
    static std::vector<Start> list;
    return list;
  }
  static void* RecordStart(void (*fn)(void*), void* arg, unsigned stackBytes) {
    starts().push_back(Start{fn, arg, stackBytes});
    // The fake handle is the start's 1-based position, so the first is 1, the second 2, and none
    // is null, which would look like a failed start.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(starts().size()));
  }

  void SetUp() override {
    starts().clear();
    qx::g_osCalls.startThread = RecordStart;
    std::snprintf(g_paths.IniPath, sizeof g_paths.IniPath, "QXPANELLINK.INI");
  }
  void TearDown() override {
    // The table is process-wide: left in place, the recorder would keep later tests from starting
    // real threads.
    qx::RestoreOsCalls();
    g_workerThreads = WorkerThreads{};
    WatchdogCountdown = savedCountdown_;
  }

  int32_t savedCountdown_ = WatchdogCountdown;
  qxtest::SavedPluginGlobals saved_;
  qxtest::ScratchDir dir_;
};

TEST_F(DllInitThreads, StartsTheWatchdogOnlyWhenActiveThenThePortThread) {
  struct Case {
    const char* watchdog;
    std::vector<void (*)(void*)> started;
  } cases[] = {
      {"WatchDogActive=0\n", {PortThreadMain}},
      {"WatchDogActive=1\n", {WatchdogThreadMain, PortThreadMain}},
  };
  static unsigned char recordA[kHostRecordASize], recordB[kHostRecordBSize];
  qxtest::RecordingSink sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.watchdog);
    starts().clear();
    g_workerThreads = WorkerThreads{};
    qxtest::WriteFile(dir_.File("QXPANELLINK.INI"),
                      std::string("[Config]\nPort=COM7\n[WatchDog]\n") + c.watchdog);
    DllInit(&sink, recordA, recordB);
    std::vector<void (*)(void*)> started;
    for (const Start& s : starts()) {
      started.push_back(s.fn);
      EXPECT_EQ(s.arg, &sink);
      EXPECT_EQ(s.stackBytes, 0x20000u);
    }
    EXPECT_EQ(started, c.started);
    // The port thread comes last, so its handle equals the number of starts: 1 without a watchdog,
    // 2 with one.
    EXPECT_EQ(g_workerThreads.port, reinterpret_cast<void*>(starts().size()));
    // A watchdog is started first and gets 1; otherwise the null from the reset above must still
    // be there.
    EXPECT_EQ(g_workerThreads.watchdog,
              c.started.size() == 2 ? reinterpret_cast<void*>(1) : nullptr);
  }
}

}  // namespace
