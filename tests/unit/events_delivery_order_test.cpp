// The order of one event's delivery, seen from outside: the status line, the
// event record file, the message file or the message profiles (each with a
// status line when it could not be written), the batch start, and only then
// the receiver's ACK. Each step is recorded through its seam together with
// the event files on disk at that moment, so any two steps done the other
// way round change the recorded sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "link/receiver.h"
#include "platform/files.h"
#include "tests/unit/events_test_fixture.h"

namespace qxevents {
namespace {

// The whole files of the type-1 example, and its display line.
const std::string kText = kExampleText;
const std::string kRecord = "8000\n" + kText + "\n0\n0\n0\n0\n";
const std::string kMessageFile = kText + "\n[Messages]\nMsg1=" + kText + "\n";
const std::string kDisplayLine = "18.10 14:05  Mgrp:12 Alr:8000 Msg:ABCDEFGHI/JKLMNOPQR/STUVWXYZ0";

class DeliveryOrder : public EventsTest {
 protected:
  // Shows are recorded by a sink of this class.
  class StepSink : public StatusSink {
   public:
    int Show(const char* text) override {
      Step(std::string("show ") + (text == kDisplayLine ? "the event" : text));
      return 1;
    }
  };

  void SetUp() override {
    EventsTest::SetUp();
    steps().clear();
    scratch() = dir_.path();
    refusedProfile().clear();
    qx::g_osCalls.createNewFile = [](const char* path, bool* nameTaken) {
      Step("create " + std::filesystem::path(path).filename().string());
      return qx::CreateNewFile(path, nameTaken);
    };
    // Profile writes are recorded, not made: under Wine the message profiles
    // are shared by every test process.
    qx::g_osCalls.writePrivateProfileString = [](const char* section, const char* key,
                                                 const char* value, const char* file) {
      Step(std::string("profile ") + file + " [" + section + "] " + key + "=" + value);
      return refusedProfile() == file ? 0 : 1;
    };
    qx::g_osCalls.startProcess = [](const char* commandLine, int showMinimized, int newConsole,
                                    qx::ProcessInfo* info) {
      *info = qx::ProcessInfo{};
      Step("batch Run(" + std::to_string(showMinimized) + ", " + std::to_string(newConsole) + ") " +
           commandLine);
      return 0;
    };
  }

  static std::vector<std::string>& steps() {
    static std::vector<std::string> list;
    return list;
  }
  static std::string& scratch() {
    static std::string path;
    return path;
  }
  // The message profile whose writes fail ("": none).
  static std::string& refusedProfile() {
    static std::string name;
    return name;
  }

  // "<what> | <file>:<size> ..." with the event files that exist right now.
  // (Under Win32 "log" is LOG, so the traffic log is there too; it is left
  // out.)
  static void Step(const std::string& what) {
    std::string line = what + " |";
    for (const std::string& name : qxtest::ListDir(scratch() + "/LOG")) {
      const std::string extension = std::filesystem::path(name).extension().string();
      if (extension != ".ALR" && extension != ".MSG") continue;
      line +=
          " " + name + ":" + std::to_string(std::filesystem::file_size(scratch() + "/LOG/" + name));
    }
    steps().push_back(line);
  }

  // Runs the receiver over one frame and the read that finds nothing after
  // it; writes to the port are recorded as steps ("ACK" for 06).
  void ReceiveFrame(const Frame& frame) {
    struct Script {
      std::vector<unsigned char> bytes;
      size_t next = 0;
    } script;
    const int length = 2 + static_cast<unsigned char>(frame.bytes[1]);
    script.bytes.assign(frame.bytes, frame.bytes + length);
    const LinkPort port{&script,
                        [](void* context, unsigned char* out) {
                          auto* s = static_cast<Script*>(context);
                          if (s->next >= s->bytes.size()) return 0;
                          *out = s->bytes[s->next++];
                          return 1;
                        },
                        [](void*, unsigned char byte) { Step(byte == 0x06 ? "ACK" : "write"); },
                        [](void*, int) {}, [](void*) -> uint32_t { return 0; }};
    StepSink sink;
    Receiver receiver;
    InitReceiver(receiver, &port, HandleEventTelegram, &sink);
    ReceiverPass(receiver);
  }
};

TEST_F(DeliveryOrder, WithAMessageFile) {
  ReceiveFrame(Type1Example());
  const std::string s = Stamp();
  const std::string alr = s + ".ALR:" + std::to_string(kRecord.size());
  const std::string msg = s + ".MSG:" + std::to_string(kMessageFile.size());
  EXPECT_EQ(steps(), (std::vector<std::string>{
                         "show the event |",
                         "create " + s + ".ALR |",
                         "create " + s + ".MSG | " + alr,
                         "batch Run(1, 1) QXPANELLINK.BAT 8000 " + LogName(s, "MSG") + " " + s +
                             " | " + alr + " " + msg,
                         "ACK | " + alr + " " + msg,
                     }));
}

TEST_F(DeliveryOrder, WithMessageProfiles) {
  SetConfigKey("WriteMsgToIni", 1);
  SetConfigKey("Write2ndMsgToIni", 1);
  ReceiveFrame(Type1Example());
  const std::string s = Stamp();
  const std::string alr = s + ".ALR:" + std::to_string(kRecord.size());
  EXPECT_EQ(steps(), (std::vector<std::string>{
                         "show the event |",
                         "create " + s + ".ALR |",
                         "profile qxamsg.ini [Messages] 8000=\"" + kText + "\" | " + alr,
                         "profile qxamsg1.ini [Messages] 8000=\"ABCDEFGHIJKLMN\" | " + alr,
                         "profile qxamsg2.ini [Messages] 8000=\"PQRSTUVWXYZ0\" | " + alr,
                         "batch Run(1, 1) QXPANELLINK.BAT 8000 " + LogName(s, "ALR") + "  | " + alr,
                         "ACK | " + alr,
                     }));
}

// Files that cannot be written are each shown before the batch starts; the
// batch still starts and the ACK still follows.
TEST_F(DeliveryOrder, WithFilesThatCannotBeWritten) {
  std::filesystem::remove_all(dir_.File("LOG"));
  ReceiveFrame(Type1Example());
  const std::string s = Stamp();
  EXPECT_EQ(steps(),
            (std::vector<std::string>{
                "show the event |",
                "create " + s + ".ALR |",
                "show Cannot open " + LogName(s, "ALR") + ". |",
                "create " + s + ".MSG |",
                "show Cannot open " + LogName(s, "MSG") + ". |",
                "batch Run(1, 1) QXPANELLINK.BAT 8000 " + LogName(s, "MSG") + " " + s + " |",
                "ACK |",
            }));

  steps().clear();
  dir_.MakeDir("LOG");
  SetConfigKey("WriteMsgToIni", 1);
  SetConfigKey("Write2ndMsgToIni", 1);
  refusedProfile() = "qxamsg1.ini";
  ReceiveFrame(Type1Example());
  const std::string alr = s + ".ALR:" + std::to_string(kRecord.size());
  EXPECT_EQ(steps(), (std::vector<std::string>{
                         "show the event |",
                         "create " + s + ".ALR |",
                         "profile qxamsg.ini [Messages] 8000=\"" + kText + "\" | " + alr,
                         "profile qxamsg1.ini [Messages] 8000=\"ABCDEFGHIJKLMN\" | " + alr,
                         "profile qxamsg2.ini [Messages] 8000=\"PQRSTUVWXYZ0\" | " + alr,
                         "show Cannot open qxamsg1.ini. | " + alr,
                         "batch Run(1, 1) QXPANELLINK.BAT 8000 " + LogName(s, "ALR") + "  | " + alr,
                         "ACK | " + alr,
                     }));
}

}  // namespace
}  // namespace qxevents
