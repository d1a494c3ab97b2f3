// Events end to end: telegrams from a pty panel become a display line in the
// host, event record and message files under LOG, and one start of the
// installation's batch file per event, with the alarm number and the message
// file's name and stamp as its arguments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tools/panel/panel_peer.h"

namespace {

using qxe2e::WithExtension;

const char kBatch[] = "QXPANELLINK.BAT";
const char kBatchLog[] = "batch.txt";

// The lines the argument recorder wrote, without trailing blanks or CR.
std::vector<std::string> BatchCalls(const qxe2e::WorkDir& dir) {
  std::vector<std::string> lines;
  std::string text = dir.Read(kBatchLog);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// ".\LOG\<name>" as the plug-in writes it into a command line.
std::string LogArg(const std::string& name) {
  const char sep = qxe2e::IsWin32() ? '\\' : '/';
  return std::string(".") + sep + "LOG" + sep + name;
}

std::string Stem(const std::string& name) { return name.substr(0, name.find('.')); }

// The batch calls recorded one per file call_<stamp>.txt, in stamp order
// (those written completely so far).
std::vector<std::string> StampedCalls(const qxe2e::WorkDir& dir) {
  std::vector<std::string> calls;
  for (const std::string& name : dir.List(".")) {
    if (name.rfind("call_", 0) != 0) continue;
    std::string line = dir.Read(name);
    if (line.empty() || line.back() != '\n') continue;  // still being written
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    calls.push_back(line);
  }
  return calls;
}

class EventsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    panel_ = qxpanel::PanelPeer::OpenPty(&error);
    ASSERT_TRUE(panel_) << error;
    port_ = std::make_unique<qxe2e::PortMapping>(panel_->DevicePath());
    dir_.MakeDir("LOG");
    dir_.InstallArgRecorder(kBatch, kBatchLog);
  }

  // Starts the host with a quiet line: one ENQ to start, no polls, no watchdog.
  void StartHost(const std::string& config) {
    dir_.WriteProfile("[Config]\nPort=" + port_->name() +
                      "\nMode=96,N,8,1\nSendInit=0\nEnqIntervalSec=100000\n" + config +
                      "[WatchDog]\nWatchDogActive=0\n");
    host_ = std::make_unique<qxe2e::HostRun>(dir_);
    host_->MapPort(*port_);
    ASSERT_TRUE(host_->Start());
    // The receiver greets the panel with an ENQ once it runs.
    ASSERT_TRUE(panel_->WaitForEnq(30000)) << Diagnostics();
  }

  // Sends one telegram and waits for its ACK.
  void SendEvent(const qxpanel::Bytes& telegram) {
    ASSERT_FALSE(telegram.empty());
    const size_t acks = panel_->CountByte(qxpanel::kAck);
    ASSERT_TRUE(panel_->Send(telegram));
    ASSERT_TRUE(panel_->WaitFor({qxpanel::kAck}, 20000, 0, acks + 1)) << Diagnostics();
  }

  void ExpectTheOneWholeType1Event(std::time_t started);

  bool WaitForBatchCalls(size_t count) {
    return qxe2e::WaitUntil([&] { return BatchCalls(dir_).size() >= count; }, 30000);
  }

  // The one file of LOG with this extension; "" when there is none or more.
  // (Under Win32 the traffic log's "log" is the same directory.)
  std::string OnlyFile(const std::string& extension) const {
    std::vector<std::string> names = WithExtension(dir_.List("LOG"), extension);
    return names.size() == 1 ? names[0] : "";
  }

  void TearDown() override {
    if (host_) host_->Stop();
  }

  std::string Diagnostics() {
    return "\nhost:\n" + host_->Output() + qxe2e::DeviceHolders(panel_->DevicePath());
  }

  std::unique_ptr<qxpanel::PanelPeer> panel_;
  std::unique_ptr<qxe2e::PortMapping> port_;
  qxe2e::WorkDir dir_;
  std::unique_ptr<qxe2e::HostRun> host_;
};

const std::regex kDisplayTime(R"(\d\d\.\d\d \d\d:\d\d  Mgrp:)");

TEST_F(EventsEndToEnd, Type1EventGivesDisplayLineRecordAndMessageFileAndOneBatchStart) {
  StartHost("ProtocolTyp=1\n");
  qxpanel::Type1Event event;
  event.group = 0x12;
  event.text1 = "ABCDEFGHI";
  event.text2 = "JKLMNOPQR";
  event.text3 = "STUVWXYZ0";
  SendEvent(qxpanel::EventTelegram(event));

  const std::string shown = "Mgrp:12 Alr:8000 Msg:ABCDEFGHI/JKLMNOPQR/STUVWXYZ0";
  ASSERT_TRUE(host_->WaitForLine(shown)) << Diagnostics();
  for (const std::string& line : host_->Lines()) {
    if (line.find(shown) != std::string::npos) {
      EXPECT_TRUE(std::regex_search(line, kDisplayTime)) << line;
    }
  }

  ASSERT_TRUE(WaitForBatchCalls(1)) << Diagnostics();
  const std::string alr = OnlyFile(".ALR");
  const std::string msg = OnlyFile(".MSG");
  ASSERT_FALSE(alr.empty() || msg.empty()) << ::testing::PrintToString(dir_.List("LOG"));
  EXPECT_EQ(Stem(alr), Stem(msg));
  EXPECT_EQ(dir_.Read("LOG/" + alr), "8000\nABCDEFGHIJKLMNOPQRSTUVWXYZ0\n0\n0\n0\n0\n");
  EXPECT_EQ(dir_.Read("LOG/" + msg),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0\n[Messages]\nMsg1=ABCDEFGHIJKLMNOPQRSTUVWXYZ0\n");
  EXPECT_EQ(BatchCalls(dir_), std::vector<std::string>{"8000 " + LogArg(msg) + " " + Stem(msg)});
}

// The type-1 event of the line tests, group 12 with three full texts.
qxpanel::Bytes Type1Telegram() {
  qxpanel::Type1Event event;
  event.group = 0x12;
  event.text1 = "ABCDEFGHI";
  event.text2 = "JKLMNOPQR";
  event.text3 = "STUVWXYZ0";
  return qxpanel::EventTelegram(event);
}

// After Type1Telegram went out in some way since `started`: it was delivered
// whole with its texts, acknowledged once, and is the only frame in the
// traffic log. Whatever a cut would have left behind comes before the
// answer to DLE "?", which closes the check.
void EventsEndToEnd::ExpectTheOneWholeType1Event(std::time_t started) {
  const qxpanel::Bytes telegram = Type1Telegram();
  ASSERT_TRUE(panel_->WaitForAck(20000)) << Diagnostics();
  ASSERT_TRUE(host_->WaitForLine("Mgrp:12 Alr:8000 Msg:ABCDEFGHI/JKLMNOPQR/STUVWXYZ0"))
      << Diagnostics();
  ASSERT_TRUE(WaitForBatchCalls(1)) << Diagnostics();
  const std::string alr = OnlyFile(".ALR");
  ASSERT_FALSE(alr.empty()) << ::testing::PrintToString(dir_.List("LOG"));
  EXPECT_EQ(dir_.Read("LOG/" + alr), "8000\nABCDEFGHIJKLMNOPQRSTUVWXYZ0\n0\n0\n0\n0\n");

  const size_t before = panel_->ReceivedCount();
  ASSERT_TRUE(panel_->SendDleQuery());
  ASSERT_TRUE(panel_->WaitFor({qxpanel::kEnq}, 20000, before)) << Diagnostics();
  EXPECT_EQ(panel_->CountByte(qxpanel::kAck), 1u);
  EXPECT_EQ(BatchCalls(dir_).size(), 1u);
  const std::string expectedLog = "DATL: " + std::to_string(telegram[1]) + "\nRead chars " +
                                  std::to_string(telegram.size()) + "\n" +
                                  qxpanel::ToHex(telegram) + " \nSending ACK\n?\nDLE Received\n";
  std::string log;
  EXPECT_TRUE(qxe2e::WaitUntil(
      [&] {
        log = dir_.Read(qxe2e::LogName(started));
        if (qxe2e::LogName(std::time(nullptr)) != qxe2e::LogName(started))
          log += dir_.Read(qxe2e::LogName(std::time(nullptr)));  // past midnight
        return log == expectedLog;
      },
      20000))
      << "log:\n"
      << log;
}

// USB serial adapters and UARTs with receive FIFOs hand a frame on in
// bursts: a telegram in 16-byte chunks 20 ms apart (twice the port's read
// time-out) is still one whole event with one ACK.
TEST_F(EventsEndToEnd, ATelegramArrivingInChunksWithPausesIsOneWholeEvent) {
  dir_.MakeDir("log");
  StartHost("ProtocolTyp=1\nWriteToLog=1\nWriteDebugToLog=1\n");
  const qxpanel::Bytes telegram = Type1Telegram();
  ASSERT_GT(telegram.size(), 64u);
  const std::time_t started = std::time(nullptr);
  for (size_t i = 0; i < telegram.size(); i += 16) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the burst gap
    const size_t end = std::min(telegram.size(), i + 16);
    ASSERT_TRUE(panel_->Send(qxpanel::Bytes(telegram.begin() + static_cast<long>(i),
                                            telegram.begin() + static_cast<long>(end))));
  }
  ExpectTheOneWholeType1Event(started);
}

// Line noise: a lone STX 20 ms before a telegram is dropped without an
// entry; the telegram is not read as its LEN and the rest.
TEST_F(EventsEndToEnd, AStrayStxBeforeATelegramCostsNothing) {
  dir_.MakeDir("log");
  StartHost("ProtocolTyp=1\nWriteToLog=1\nWriteDebugToLog=1\n");
  const std::time_t started = std::time(nullptr);
  ASSERT_TRUE(panel_->Send({qxpanel::kStx}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the pause on the line
  ASSERT_TRUE(panel_->Send(Type1Telegram()));
  ExpectTheOneWholeType1Event(started);
}

TEST_F(EventsEndToEnd, Type2EventGivesTheAddressInItsFilesAndBatchStart) {
  StartHost("ProtocolTyp=2\nLengthMeldungsNummerToAdd=4\n");
  qxpanel::Type2Event event;
  event.address = {0x00, 0x00, 0x01, 0x23, 0xBB, 0x07};
  event.sectionA = "Hall 3, north stairs";
  event.sectionB1 = "ABCDEFGHI";
  event.sectionB2 = "JKLMNOPQR";
  SendEvent(qxpanel::EventTelegram(event));

  ASSERT_TRUE(host_->WaitForLine("Mgrp: Alr:8000 Msg:JKLMNOPQR/ABCDEFGHI/0123/7")) << Diagnostics();
  ASSERT_TRUE(WaitForBatchCalls(1)) << Diagnostics();
  const std::string alr = OnlyFile(".ALR");
  const std::string msg = OnlyFile(".MSG");
  ASSERT_FALSE(alr.empty() || msg.empty()) << ::testing::PrintToString(dir_.List("LOG"));
  const std::string message = "JKLMNOPQRABCDEFGHI 0123/7 Hall 3, north stairs";
  EXPECT_EQ(dir_.Read("LOG/" + alr), "8000\n" + message + "\n0\n0\n0\n0\n");
  EXPECT_EQ(dir_.Read("LOG/" + msg),
            message + "\n[Messages]\nMsg1=JKLMNOPQRABCDEFGHI\nMsg2=0123/7\n");
  EXPECT_EQ(BatchCalls(dir_), std::vector<std::string>{"8000 " + LogArg(msg) + " " + Stem(msg)});
}

TEST_F(EventsEndToEnd, ThreeEventsWithinOneSecondLeaveThreeEventRecords) {
  // The batches run side by side; under cmd concurrent appends to one file
  // can lose a line, so each call writes a file of its own.
  if (qxe2e::IsWin32()) {
    dir_.Write(kBatch, "@echo off\r\necho %*>call_%3.txt\r\n");
  } else {
    dir_.Write(kBatch, "#!/bin/sh\necho \"$*\" > \"call_$3.txt\"\n");
    chmod(dir_.File(kBatch).c_str(), 0755);
  }
  StartHost("ProtocolTyp=1\n");
  const char* texts[] = {"FIRST", "SECOND", "THIRD"};
  // As a panel does, each frame goes out once the one before has its ACK:
  // a few tens of milliseconds apart.
  for (const char* text : texts) {
    qxpanel::Type1Event event;
    event.text1 = text;
    SendEvent(qxpanel::EventTelegram(event));
  }
  // One batch start per event, each recorded in a file named after its stamp.
  std::vector<std::string> calls;
  ASSERT_TRUE(qxe2e::WaitUntil(
      [&] {
        calls = StampedCalls(dir_);
        return calls.size() >= 3;
      },
      30000))
      << Diagnostics();

  // Names are eight hex digits, so name order is stamp order, and the
  // stamps follow the events: each record holds its own event.
  const std::vector<std::string> records = WithExtension(dir_.List("LOG"), ".ALR");
  const std::vector<std::string> messages = WithExtension(dir_.List("LOG"), ".MSG");
  ASSERT_EQ(records.size(), 3u) << ::testing::PrintToString(dir_.List("LOG"));
  ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(dir_.List("LOG"));
  std::vector<std::string> expectedCalls;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(dir_.Read("LOG/" + records[i]), std::string("8000\n") + texts[i] + "\n0\n0\n0\n0\n");
    EXPECT_EQ(dir_.Read("LOG/" + messages[i]),
              std::string(texts[i]) + "\n[Messages]\nMsg1=" + texts[i] + "\n");
    expectedCalls.push_back("8000 " + LogArg(messages[i]) + " " + Stem(messages[i]));
  }
  EXPECT_EQ(calls, expectedCalls);
}

// Whatever entry holds a name in LOG takes it, also one that cannot be opened
// (under Wine a FIFO and a link that leads nowhere each made the host give up
// the name search): the event's files go under the next free stamp. The
// stamps of the next two minutes are held by entries of each kind in turn.
TEST_F(EventsEndToEnd, EntriesOfEveryKindInLogHoldTheirNamesAndTheEventStillGetsItsFiles) {
  const long now = static_cast<long>(std::time(nullptr));
  constexpr int kHeld = 120;
  for (int i = -2; i < kHeld; ++i) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%08lX", static_cast<unsigned long>(now + i));
    for (const char* extension : {".ALR", ".MSG"}) {
      const std::string path = dir_.File("LOG/" + std::string(stamp) + extension);
      bool made = false;
      switch ((i + 2) % 5) {
        case 0:
          made = (dir_.Write("LOG/" + std::string(stamp) + extension, "older\n"), true);
          break;
        case 1:
          made = mkdir(path.c_str(), 0755) == 0;
          break;
        case 2:
          made = symlink("nowhere", path.c_str()) == 0;
          break;
        case 3:
          made = mkfifo(path.c_str(), 0644) == 0;
          break;
        case 4:
          made = (dir_.Write("LOG/" + std::string(stamp) + extension, "older\n"), true) &&
                 chmod(path.c_str(), 0) == 0;
          break;
      }
      ASSERT_TRUE(made) << path;
    }
  }
  StartHost("ProtocolTyp=1\n");
  qxpanel::Type1Event event;
  event.text1 = "PASTTHEM";
  SendEvent(qxpanel::EventTelegram(event));
  ASSERT_TRUE(WaitForBatchCalls(1)) << Diagnostics();

  std::string record, message;
  for (const std::string& name : dir_.List("LOG")) {
    // (Opening a FIFO to read it would wait for a writer.)
    if (!std::filesystem::is_regular_file(
            std::filesystem::symlink_status(dir_.File("LOG/" + name))))
      continue;
    const std::string content = dir_.Read("LOG/" + name);
    if (content.find("PASTTHEM") == std::string::npos) continue;
    (name.find(".ALR") != std::string::npos ? record : message) = name;
  }
  ASSERT_FALSE(record.empty() || message.empty()) << Diagnostics();
  EXPECT_GE(std::stoul(Stem(record), nullptr, 16), static_cast<unsigned long>(now + kHeld));
  EXPECT_EQ(BatchCalls(dir_),
            std::vector<std::string>{"8000 " + LogArg(message) + " " + Stem(message)});
  EXPECT_EQ(host_->CountLines("Cannot open "), 0) << Diagnostics();
}

// The ACK says the event is taken over: by then its files are on disk and its
// batch has been started. A host killed the moment the ACK arrives (no
// chance to finish anything afterwards) still leaves the batch running,
// which writes its arguments to a marker file.
TEST_F(EventsEndToEnd, AHostKilledRightAfterTheAckLeavesThatEventsBatchStarted) {
  StartHost("ProtocolTyp=1\n");
  qxpanel::Type1Event event;
  event.text1 = "KILLED";
  const size_t acks = panel_->CountByte(qxpanel::kAck);
  ASSERT_TRUE(panel_->Send(qxpanel::EventTelegram(event)));
  ASSERT_TRUE(panel_->WaitFor({qxpanel::kAck}, 20000, 0, acks + 1)) << Diagnostics();
  ASSERT_EQ(kill(host_->Pid(), SIGKILL), 0);
  host_->WaitExit(20000);

  const std::string msg = OnlyFile(".MSG");
  ASSERT_FALSE(msg.empty() || OnlyFile(".ALR").empty())
      << ::testing::PrintToString(dir_.List("LOG"));
  EXPECT_EQ(dir_.Read("LOG/" + msg), "KILLED\n[Messages]\nMsg1=KILLED\n");
  ASSERT_TRUE(WaitForBatchCalls(1))
      << "no batch after the ACK; LOG: " << ::testing::PrintToString(dir_.List("LOG"));
  EXPECT_EQ(BatchCalls(dir_), std::vector<std::string>{"8000 " + LogArg(msg) + " " + Stem(msg)});
}

}  // namespace
