// Shared by the event decoding and delivery tests: a scratch work directory
// with LOG, the default configuration, a fixed clock, a recorder in place of
// process creation (the batch start), and a builder for receive buffers.
// Whatever OS call a test replaces is put back after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "events/decoder.h"
#include "events/delivery.h"
#include "events/stamp_search.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os_calls.h"
#include "platform/private_profile.h"
#include "plugin/config.h"
#include "plugin/paths.h"
#include "process/CProcess.h"
#include "tests/support/plugin_globals.h"
#include "tests/support/test_support.h"

namespace qxevents {

// 18 October, 14:05:00 local time: the time of the worked examples.
inline qx::LocalTime EventTime() { return qx::LocalTime{2026, 10, 18, 14, 5, 0}; }

// "%08X" of a local time's seconds since 1970.
inline std::string StampOf(const qx::LocalTime& time, int plusSeconds = 0) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X",
                static_cast<unsigned>(qx::FromLocalTime(time) + plusSeconds));
  return text;
}

// ".\LOG\<stamp>.<ext>" with the platform's separator.
inline std::string LogName(const std::string& stamp, const char* extension) {
  const char sep = qx::kPathSeparator;
  return std::string(".") + sep + "LOG" + sep + stamp + "." + extension;
}

// Where a bare message profile name lands (the profile system directory
// natively, the Windows directory under Win32). Per platform.
std::string MessageProfilePath(const std::string& scratchDir, const char* bareName);

// The kinds of entry that can hold an event file's name in LOG.
enum class EntryKind { File, Directory, DanglingLink, Fifo, UnreadableFile };

// Makes a link, FIFO or unreadable file at `path`; false where this
// platform's tests cannot make one (Win32). Per platform.
bool MakeSpecialEntry(EntryKind kind, const std::string& path);

// Makes an entry of `kind` at `path`; false where this platform cannot.
inline bool MakeEntry(EntryKind kind, const std::string& path) {
  switch (kind) {
    case EntryKind::File:
      qxtest::WriteFile(path, "older\n");
      return true;
    case EntryKind::Directory:
      return std::filesystem::create_directory(path);
    default:
      return MakeSpecialEntry(kind, path);
  }
}

inline void SetConfigKey(const char* key, int32_t value) {
  for (const ConfigKey& k : kConfigKeys) {
    if (std::strcmp(k.key, key) == 0) {
      g_config.*k.field = value;
      return;
    }
  }
  ADD_FAILURE() << "no configuration key " << key;
}

// A receive buffer: 1,024 bytes, zero beyond what is put in.
struct Frame {
  char bytes[kReceiveBufferSize] = {};
  Frame& Byte(int offset, unsigned value) {
    bytes[offset] = static_cast<char>(value);
    return *this;
  }
  Frame& Bytes(int offset, const std::vector<unsigned>& values) {
    for (unsigned v : values) Byte(offset++, v);
    return *this;
  }
  Frame& Text(int offset, const std::string& text) {
    std::memcpy(bytes + offset, text.data(), text.size());
    return *this;
  }
};

// An event telegram: STX, the two event marks, event class and qualifier.
inline Frame EventFrame(unsigned eventClass, unsigned qualifier) {
  Frame f;
  f.Byte(0, 0x02).Byte(1, 0x60).Byte(4, 0x03).Byte(9, 0x11).Byte(10, eventClass);
  f.Byte(11, qualifier);
  return f;
}

// The message text of the type-1 example.
inline constexpr char kExampleText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0";

// Type 1 with group byte 0x12 and kExampleText from offset 58.
inline Frame Type1Example() { return EventFrame(0x01, 0x01).Byte(12, 0x12).Text(58, kExampleText); }

// The 20-character location text of the type-2 example.
inline const char* kLocation = "Hall 3, north stairs";

// Type 2, flags 0x03: A = kLocation, B = ABCDEFGHIJKLMNOPQR and nine more
// bytes, address 00 00 01 23 BB 07 at the default PosM 30.
inline Frame Type2Example() {
  return EventFrame(0x01, 0x01)
      .Byte(56, 0x03)
      .Bytes(30, {0x00, 0x00, 0x01, 0x23, 0xBB, 0x07})
      .Text(58, kLocation)
      .Text(78, "ABCDEFGHIJKLMNOPQR123456789");
}

class EventsTest : public ::testing::Test {
 protected:
  // Every integer setting at its profile default.
  static void DefaultConfig() {
    for (const ConfigKey& k : kConfigKeys) g_config.*k.field = k.defaultValue;
  }

  void SetUp() override {
    DefaultConfig();
    std::snprintf(g_paths.ModuleBaseName, sizeof g_paths.ModuleBaseName, "QXPANELLINK");
    std::snprintf(g_paths.IniPath, sizeof g_paths.IniPath, "QXPANELLINK.INI");
    std::snprintf(g_paths.BatPath, sizeof g_paths.BatPath, "QXPANELLINK.BAT");
    dir_.MakeDir("LOG");
    qx::SetProfileSystemDirectory(dir_.path().c_str());
    commands().clear();
    ResetStampSearch();
    qx::g_osCalls.startProcess = &Record;
  }
  void TearDown() override {
    qx::RestoreOsCalls();
    ResetStampSearch();
    qx::SetProfileSystemDirectory(nullptr);
  }

  static std::vector<std::string>& commands() {
    static std::vector<std::string> list;
    return list;
  }
  // Stands in for process creation: keeps the command line of each start
  // made as the delivery makes it (minimised, own console), creates nothing.
  static int Record(const char* commandLine, int showMinimized, int newConsole,
                    qx::ProcessInfo* info) {
    *info = qx::ProcessInfo{};
    if (showMinimized == 1 && newConsole == 1)
      commands().push_back(commandLine);
    else
      commands().push_back("Run(" + std::to_string(showMinimized) + ", " +
                           std::to_string(newConsole) + ") " + commandLine);
    return 0;
  }

  // Decodes a frame as the receiver hands it over; false when it was no
  // event or was dropped.
  static bool Decode(const Frame& frame, EventRecord& record) {
    return DecodeEventTelegram(frame.bytes, &record) != 0;
  }

  std::string Read(const std::string& relative) const {
    return qxtest::ReadFile(dir_.File(relative));
  }
  // The event time's stamp, `plus` seconds on.
  std::string Stamp(int plus = 0) const { return StampOf(EventTime(), plus); }
  // What LOG holds under that stamp ("" when nothing).
  std::string Log(int plus, const char* extension) const {
    return Read("LOG/" + Stamp(plus) + "." + extension);
  }
  // The command line the batch start gets for a message file.
  std::string MsgCommand(int alarm, int plus = 0) const {
    return "QXPANELLINK.BAT " + std::to_string(alarm) + " " + LogName(Stamp(plus), "MSG") + " " +
           Stamp(plus);
  }
  std::vector<std::string> LogFiles() const { return qxtest::ListDir(dir_.File("LOG")); }

  qxtest::SavedPluginGlobals saved_;
  qxtest::ScratchDir dir_;
  qxtest::FakeClock clock_{EventTime()};
  qxtest::RecordingSink sink_;
};

}  // namespace qxevents
