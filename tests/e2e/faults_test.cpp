// Faults end to end, in both flavours: what the plug-in does when its
// directories, files, port, profile, installation commands or pipe clients
// fail it. In each case it keeps running (frames are still acknowledged,
// the pipe still answered), reports what the plug-in reports, and what it had
// already written stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "standin/pipe/pipe_client.h"
#include "tests/e2e/harness.h"
#include "tools/panel/panel_peer.h"

namespace {

constexpr int kBoundMs = 30000;
const char kBatchLog[] = "batch.txt";
const char kAlarmLog[] = "alarms.txt";

// Lines of a file written by an argument recorder.
size_t LineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Makes a file or directory unwritable, even for root (the immutable flag),
// or writable again. False when this machine allows neither that nor, for
// other users, the mode bits.
bool SetUnwritable(const std::string& path, bool unwritable) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  if (geteuid() != 0) {
    const mode_t mode =
        S_ISDIR(info.st_mode) ? (unwritable ? 0555 : 0755) : (unwritable ? 0444 : 0644);
    return chmod(path.c_str(), mode) == 0;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = unwritable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// True when a file can be made or appended to at `path` (a directory: a
// file inside it).
bool CanWrite(const std::string& path, bool isDirectory) {
  const std::string probe = isDirectory ? path + "/.probe" : path;
  int fd = open(probe.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  if (isDirectory) unlink(probe.c_str());
  return true;
}

// Everything in a directory, name and content.
std::vector<std::pair<std::string, std::string>> Snapshot(const qxe2e::WorkDir& dir,
                                                          const std::string& sub) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : dir.List(sub))
    files.emplace_back(name, dir.Read(sub + "/" + name));
  return files;
}

std::string Profile(const std::string& port, const std::string& config,
                    const std::string& watchdog = "WatchDogActive=0\n") {
  return "[Config]\nPort=" + port +
         "\nMode=96,N,8,1\nSendInit=1\nEnqIntervalSec=100000\nProtocolTyp=1\nIgnoreAlarm=0\n" +
         config + "[WatchDog]\n" + watchdog;
}

// A type-1 alarm event; its display line ends in "Msg:<t1>/<t2>/<t3>".
qxpanel::Bytes Event(const std::string& t1, const std::string& t2 = "JKLMNOPQR",
                     const std::string& t3 = "STUVWXYZ0") {
  qxpanel::Type1Event event;
  event.eventClass = 0x01;
  event.qualifier = 0x01;
  event.group = 0x12;
  event.text1 = t1;
  event.text2 = t2;
  event.text3 = t3;
  return qxpanel::EventTelegram(event);
}

class FaultsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    panel_ = qxpanel::PanelPeer::OpenPty(&error);
    ASSERT_TRUE(panel_) << error;
    port_ = std::make_unique<qxe2e::PortMapping>(panel_->DevicePath());
    pipe_ = "QXFAULT" + std::to_string(getpid()) + "_" + port_->name();
  }
  void TearDown() override {
    if (host_) host_->Stop();
    for (const std::string& path : unwritable_) SetUnwritable(path, false);
    for (const std::string& path : mounts_) umount2(path.c_str(), MNT_DETACH);
  }

  // Starts the host on `profile`; waits for the greeting when `greeting`.
  void StartHost(const std::string& profile, bool greeting = true) {
    if (!profile.empty()) dir_.WriteProfile(profile);
    host_ = std::make_unique<qxe2e::HostRun>(dir_);
    host_->MapPort(*port_);
    host_->AddArgs({"--pipe=" + pipe_});
    host_->AddArgs(extraArgs_);
    ASSERT_TRUE(host_->Start());
    if (greeting) {
      ASSERT_TRUE(panel_->WaitForInitFrame(kBoundMs)) << Diagnostics();
    }
  }

  // Sends a frame and waits for its ACK: the link still works.
  bool Acknowledged(const qxpanel::Bytes& frame, qxpanel::PanelPeer* panel = nullptr) {
    qxpanel::PanelPeer& p = panel ? *panel : *panel_;
    const size_t acks = p.CountByte(qxpanel::kAck);
    return p.Send(frame) && p.WaitFor({qxpanel::kAck}, kBoundMs, 0, acks + 1);
  }

  // One event: acknowledged, shown, and its batch start recorded.
  void Deliver(const std::string& text1, size_t batchCalls) {
    ASSERT_TRUE(Acknowledged(Event(text1))) << Diagnostics();
    ASSERT_TRUE(host_->WaitForLine("Msg:" + text1 + "/JKLMNOPQR/STUVWXYZ0", kBoundMs))
        << Diagnostics();
    ASSERT_TRUE(
        qxe2e::WaitUntil([&] { return LineCount(dir_.Read(kBatchLog)) >= batchCalls; }, kBoundMs))
        << "batch calls: " << dir_.Read(kBatchLog) << Diagnostics();
  }

  // The pipe answers a request: the host's pipe service and DllLoop work
  // (asked again while the service is not up yet).
  void ExpectPipeAnswered() {
    std::string output;
    EXPECT_TRUE(qxe2e::WaitUntil(
        [&] {
          return qxe2e::RunProgram(qxe2e::Tool("qxpipe"), {"--pipe", pipe_, "status"}, dir_.path(),
                                   &output) == 0;
        },
        kBoundMs))
        << output << Diagnostics();
    EXPECT_NE(output.find("ERROR: unknown request"), std::string::npos) << output;
  }

  void MakeUnwritable(const std::string& relative) {
    const std::string path = dir_.File(relative);
    const bool isDirectory = std::filesystem::is_directory(path);
    if (!SetUnwritable(path, true) || CanWrite(path, isDirectory)) {
      SetUnwritable(path, false);
      GTEST_SKIP() << "cannot make " << relative << " unwritable on this machine";
    }
    unwritable_.push_back(path);
  }
  void MakeWritable(const std::string& relative) { SetUnwritable(dir_.File(relative), false); }

  std::string Diagnostics() {
    return "\nreceived: " + qxpanel::ToHex(panel_->Received()) + "\nhost:\n" +
           (host_ ? host_->Output() : std::string()) + qxe2e::DeviceHolders(panel_->DevicePath());
  }

  std::unique_ptr<qxpanel::PanelPeer> panel_;
  std::unique_ptr<qxe2e::PortMapping> port_;
  qxe2e::WorkDir dir_;
  std::unique_ptr<qxe2e::HostRun> host_;
  std::string pipe_;
  std::vector<std::string> extraArgs_;
  std::vector<std::string> unwritable_;
  std::vector<std::string> mounts_;
};

// LOG missing: nothing is written and the plug-in creates no LOG, but the
// batch still starts. Once LOG exists, events are written again; while it
// cannot be written to, they are not, and what it holds stays as it was.
// Each file not written is shown ("Cannot open .\LOG\<stamp>.ALR.").
TEST_F(FaultsEndToEnd, WithLogMissingOrUnwritableEventsAreStillShownAndStartedAndOldFilesStay) {
  dir_.InstallArgRecorder("QXPANELLINK.BAT", kBatchLog);
  StartHost(Profile(port_->name(), "WriteToLog=0\n"));
  const std::string sep(1, qxe2e::IsWin32() ? '\\' : '/');
  auto unwritten = [&] { return host_->CountLines("Cannot open ." + sep + "LOG" + sep); };

  Deliver("NOLOGDIR1", 1);
  EXPECT_FALSE(dir_.Exists("LOG"));
  EXPECT_TRUE(qxe2e::WaitUntil([&] { return unwritten() >= 2; }, kBoundMs)) << Diagnostics();

  dir_.MakeDir("LOG");
  Deliver("WRITTEN02", 2);
  ASSERT_TRUE(qxe2e::WaitUntil([&] { return dir_.List("LOG").size() >= 2; }, kBoundMs));
  const auto before = Snapshot(dir_, "LOG");

  MakeUnwritable("LOG");
  if (IsSkipped()) return;
  Deliver("READONLY3", 3);
  ASSERT_TRUE(Acknowledged(qxpanel::Frame({0x41, 0x42})));
  EXPECT_EQ(Snapshot(dir_, "LOG"), before) << "LOG changed although it was unwritable";
  EXPECT_TRUE(qxe2e::WaitUntil([&] { return unwritten() >= 4; }, kBoundMs)) << Diagnostics();
  MakeWritable("LOG");
  Deliver("WRITABLE4", 4);
  EXPECT_EQ(unwritten(), 4) << Diagnostics();
  EXPECT_TRUE(host_->Running()) << Diagnostics();
}

// The traffic log cannot be written: entries are skipped, frames are still
// acknowledged and events delivered, and the log keeps what it had.
TEST_F(FaultsEndToEnd, AnUnwritableTrafficLogSkipsEntriesAndKeepsWhatItHad) {
  dir_.MakeDir("LOG");
  dir_.InstallArgRecorder("QXPANELLINK.BAT", kBatchLog);
  if (!qxe2e::IsWin32()) {
    // Natively "log" is a directory of its own; missing, nothing is logged.
    StartHost(Profile(port_->name(), "WriteToLog=1\nWriteDebugToLog=1\n"));
    ASSERT_TRUE(Acknowledged(qxpanel::Frame({0x41})));
    EXPECT_FALSE(dir_.Exists("log"));
    dir_.MakeDir("log");
  } else {
    // Under Win32 "log" and "LOG" are one directory.
    StartHost(Profile(port_->name(), "WriteToLog=1\nWriteDebugToLog=1\n"));
  }
  ASSERT_TRUE(Acknowledged(qxpanel::Frame({0x42})));
  std::string logName;
  ASSERT_TRUE(qxe2e::WaitUntil(
      [&] {
        for (const std::string& name : dir_.List(qxe2e::IsWin32() ? "LOG" : "log"))
          if (name.size() > 4 && name.substr(name.size() - 4) == ".LOG") logName = name;
        return !logName.empty() &&
               dir_.Read((qxe2e::IsWin32() ? "LOG/" : "log/") + logName).find("Sending ACK") !=
                   std::string::npos;
      },
      kBoundMs))
      << Diagnostics();
  const std::string logFile = (qxe2e::IsWin32() ? "LOG/" : "log/") + logName;
  const std::string kept = dir_.Read(logFile);

  MakeUnwritable(logFile);
  if (IsSkipped()) return;
  Deliver("LOGLOCKD1", 1);
  Deliver("LOGLOCKD2", 2);
  ASSERT_TRUE(Acknowledged(qxpanel::Frame({0x43})));
  EXPECT_EQ(dir_.Read(logFile), kept) << "the traffic log changed although it was unwritable";
  EXPECT_TRUE(host_->Running()) << Diagnostics();
}

// A full disk under LOG (a small file system of its own, filled up): no
// event file is left behind cut short, the batch still starts, the files
// written before stay, and once there is room again events are written.
TEST_F(FaultsEndToEnd, AFullDiskForEventFilesLeavesNoCutFileAndWritesAgainOnceThereIsRoom) {
  dir_.MakeDir("LOG");
  if (geteuid() != 0 ||
      mount("tmpfs", dir_.File("LOG").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
    GTEST_SKIP() << "mounting a small file system for LOG needs root";
  mounts_.push_back(dir_.File("LOG"));
  dir_.InstallArgRecorder("QXPANELLINK.BAT", kBatchLog);
  StartHost(Profile(port_->name(), "WriteToLog=0\n"));

  Deliver("BEFOREFUL", 1);
  ASSERT_TRUE(qxe2e::WaitUntil([&] { return dir_.List("LOG").size() >= 2; }, kBoundMs));
  {  // Fill the file system to the last byte.
    int fd = open(dir_.File("LOG/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    for (size_t size : {block.size(), size_t{1}})
      while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    close(fd);
  }
  const auto full = Snapshot(dir_, "LOG");

  Deliver("DISKFULL2", 2);
  Deliver("DISKFULL3", 3);
  EXPECT_EQ(Snapshot(dir_, "LOG"), full) << "an event file was written or left cut short";
  EXPECT_TRUE(qxe2e::WaitUntil([&] { return host_->CountLines("Cannot open ") >= 4; }, kBoundMs))
      << "the files the full disk took are not shown" << Diagnostics();

  std::filesystem::remove(dir_.File("LOG/filler"));
  Deliver("ROOMAGAIN", 4);
  size_t records = 0;
  for (const std::string& name : dir_.List("LOG"))
    records += dir_.Read("LOG/" + name).find("ROOMAGAIN") != std::string::npos;
  EXPECT_EQ(records, 2u) << "the event after the full disk has no record and message file";
  for (const auto& [name, content] : full)
    if (name != "filler") {
      EXPECT_EQ(dir_.Read("LOG/" + name), content) << name;
    }
}

// No device behind the port at start: "Cannot open COMn." and no receiver,
// but the watchdog still runs (and raises its alarm) and the pipe answers.
TEST_F(FaultsEndToEnd, APortMissingAtStartIsReportedAndTheWatchdogAndPipeStillWork) {
  port_ = std::make_unique<qxe2e::PortMapping>(dir_.File("no-such-tty"));
  dir_.InstallArgRecorder("qxarun.cmd", kAlarmLog);
  dir_.MakeDir("LOG");
  StartHost(Profile(port_->name(), "WriteToLog=1\n",
                    "WatchDogActive=1\nTimeout=0\nSleepAfterAlarm=0\nStartAlarm=5000\n"),
            false);
  EXPECT_TRUE(host_->WaitForLine("Cannot open " + port_->name() + ".", kBoundMs)) << Diagnostics();
  EXPECT_TRUE(host_->WaitForLine("No WatchDog received -> Start alarm 5000", kBoundMs))
      << Diagnostics();
  EXPECT_TRUE(qxe2e::WaitUntil([&] { return LineCount(dir_.Read(kAlarmLog)) >= 1; }, kBoundMs))
      << Diagnostics();
  ExpectPipeAnswered();
  EXPECT_EQ(host_->CountLines("Waiting for incoming data..."), 0) << Diagnostics();
  EXPECT_TRUE(host_->Running()) << Diagnostics();
}

// The panel's end of the line closes mid-run; a panel comes back on the same
// port (another pty behind the same name). The host's port reopens it by
// itself and the plug-in goes on: no restart, events delivered, files intact.
TEST_F(FaultsEndToEnd, APanelThatGoesAwayAndComesBackOnTheSamePortIsServedAgain) {
  const std::string link = dir_.File("panel-tty");
  auto pointAt = [&](const std::string& device) {
    const std::string temp = link + ".new";
    unlink(temp.c_str());
    ASSERT_EQ(symlink(device.c_str(), temp.c_str()), 0);
    ASSERT_EQ(rename(temp.c_str(), link.c_str()), 0);
  };
  pointAt(panel_->DevicePath());
  port_ = std::make_unique<qxe2e::PortMapping>(link);
  dir_.MakeDir("LOG");
  dir_.InstallArgRecorder("QXPANELLINK.BAT", kBatchLog);
  StartHost(Profile(port_->name(), "WriteToLog=0\n"));
  Deliver("FIRSTPANL", 1);
  ASSERT_TRUE(qxe2e::WaitUntil([&] { return dir_.List("LOG").size() >= 2; }, kBoundMs));
  const auto written = Snapshot(dir_, "LOG");

  panel_.reset();  // the other end closes
  std::string error;
  panel_ = qxpanel::PanelPeer::OpenPty(&error);
  ASSERT_TRUE(panel_) << error;
  pointAt(panel_->DevicePath());

  // A frame acknowledged shows the port is back. Until then the probes wait
  // in the pty, so each is a whole frame (LEN + 1 bytes after LEN) that
  // cannot swallow the start of the next.
  const qxpanel::Bytes probe = {qxpanel::kStx, 0x01, 0x41, 0x42};
  ASSERT_TRUE(qxe2e::WaitUntil(
      [&] {
        const size_t acks = panel_->CountByte(qxpanel::kAck);
        return panel_->Send(probe) && panel_->WaitFor({qxpanel::kAck}, 500, 0, acks + 1);
      },
      kBoundMs))
      << Diagnostics();
  Deliver("BACKAGAIN", 2);
  EXPECT_EQ(host_->CountLines("Waiting for incoming data..."), 1) << Diagnostics();
  for (const auto& [name, content] : written) EXPECT_EQ(dir_.Read("LOG/" + name), content) << name;
  EXPECT_TRUE(host_->Running()) << Diagnostics();
}

// A profile that cannot be opened (a directory in its place): the built-in
// values (port COM2, every integer 0), nothing written. Natively COM2 is
// mapped to the panel: the receiver then greets with one ENQ, acknowledges
// frames, writes no traffic log and delivers events with alarm number 0.
TEST_F(FaultsEndToEnd, AnUnopenableProfileRunsOnTheBuiltInValuesAndWritesNothing) {
  dir_.MakeDir("QXPANELLINK.INI");
  dir_.MakeDir("LOG");
  dir_.MakeDir("log");
  dir_.InstallArgRecorder("QXPANELLINK.BAT", kBatchLog);
  if (!qxe2e::IsWin32()) {
    extraArgs_ = {"--port=COM2=" + panel_->DevicePath()};
    host_ = std::make_unique<qxe2e::HostRun>(dir_);
    host_->AddArgs({"--pipe=" + pipe_});
    host_->AddArgs(extraArgs_);
    ASSERT_TRUE(host_->Start());
    // No InitFrame (SendInit 0) but ENQs: EnqIntervalSec 0 polls on every pass.
    ASSERT_TRUE(panel_->WaitForEnq(kBoundMs)) << Diagnostics();
    EXPECT_EQ(panel_->CountByte(qxpanel::kEnq), panel_->ReceivedCount()) << Diagnostics();
    // ProtocolTyp 0 decodes nothing, nothing is dropped, DefaultAlarmKey is 0.
    ASSERT_TRUE(Acknowledged(Event("BUILTINVA"))) << Diagnostics();
    ASSERT_TRUE(qxe2e::WaitUntil([&] { return LineCount(dir_.Read(kBatchLog)) >= 1; }, kBoundMs));
    EXPECT_EQ(dir_.Read(kBatchLog).rfind("0 ", 0), 0u) << dir_.Read(kBatchLog);
    std::string record;
    for (const std::string& name : dir_.List("LOG"))
      if (name.size() > 4 && name.substr(name.size() - 4) == ".ALR")
        record = dir_.Read("LOG/" + name);
    EXPECT_EQ(record, "0\n\n0\n0\n0\n0\n");
    EXPECT_TRUE(dir_.List("log").empty()) << "a traffic log with WriteToLog 0";
  } else {
    // Under Wine COM2 is the prefix's own; only the rest can be seen.
    StartHost("", false);
  }
  ExpectPipeAnswered();
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("QXPANELLINK.INI")));
  EXPECT_TRUE(dir_.List("QXPANELLINK.INI").empty()) << "something was written for the profile";
  EXPECT_TRUE(host_->Running()) << Diagnostics();
}

// A write-protected profile (also for root: the immutable flag) is read as
// the OS reads it: its port and settings apply. The write-back of the integer
// keys fails quietly and the file stays byte for byte as it was.
TEST_F(FaultsEndToEnd, AReadOnlyProfileIsReadAndStaysAsItWas) {
  const std::string profile = Profile(port_->name(), "", "WatchDogActive=0\nTimeout=30\n");
  dir_.WriteProfile(profile);
  const std::string before = dir_.Read("QXPANELLINK.INI");
  MakeUnwritable("QXPANELLINK.INI");
  if (IsSkipped()) return;
  dir_.MakeDir("LOG");
  dir_.InstallArgRecorder("QXPANELLINK.BAT", kBatchLog);
  StartHost("");  // the greeting: SendInit 1 on the profile's port
  Deliver("READONLYP", 1);
  ExpectPipeAnswered();
  EXPECT_EQ(dir_.Read("QXPANELLINK.INI"), before);
  EXPECT_TRUE(host_->Running()) << Diagnostics();
}

// A profile full of garbage around a usable port: binary bytes, an endless
// line, values that are no numbers, broken headers. The plug-in takes what it
// can, keeps the port, and works.
TEST_F(FaultsEndToEnd, AGarbageProfileStillGivesAWorkingLinkAndKeepsItsPort) {
  std::string garbage = "[Config]\r\nPort=" + port_->name() + "\r\nMode=96,N,8,1\r\n";
  garbage += std::string("\x01\x02\xff\xfe binary\x00line\r\n", 19);
  garbage += std::string(20000, 'x') + "\r\n";
  garbage += "ProtocolTyp=1x\r\nIgnoreAlarm=zero\r\n=no name\r\nEnqIntervalSec=\r\n";
  garbage +=
      "[Config\r\n]]]\r\n[\r\nWriteToLog==1\r\n\x1a\x1a\r\n[WatchDog]\r\nWatchDogActive=0\r\n";
  dir_.WriteProfile(garbage);
  dir_.MakeDir("LOG");
  dir_.InstallArgRecorder("QXPANELLINK.BAT", kBatchLog);
  StartHost("");
  Deliver("GARBAGEOK", 1);
  ExpectPipeAnswered();
  const std::string profile = dir_.Read("QXPANELLINK.INI");
  EXPECT_NE(profile.find("Port=" + port_->name()), std::string::npos) << profile.substr(0, 200);
  EXPECT_TRUE(host_->Running()) << Diagnostics();
}

// Neither the event batch nor the watchdog's command exists: the events are
// still shown and written, the alarm still reported, and the link goes on.
TEST_F(FaultsEndToEnd, WithoutTheBatchFileAndQxarunCmdEventsAndAlarmsAreStillReported) {
  dir_.MakeDir("LOG");
  StartHost(Profile(port_->name(), "WriteToLog=0\n",
                    "WatchDogActive=1\nTimeout=0\nSleepAfterAlarm=0\nStartAlarm=5000\n"));
  ASSERT_TRUE(Acknowledged(Event("NOBATCH01"))) << Diagnostics();
  EXPECT_TRUE(host_->WaitForLine("Msg:NOBATCH01/JKLMNOPQR/STUVWXYZ0", kBoundMs)) << Diagnostics();
  EXPECT_TRUE(qxe2e::WaitUntil([&] { return dir_.List("LOG").size() >= 2; }, kBoundMs))
      << "no event record and message file";
  EXPECT_TRUE(host_->WaitForLine("No WatchDog received -> Start alarm 5000", kBoundMs))
      << Diagnostics();
  ASSERT_TRUE(Acknowledged(Event("NOBATCH02"))) << Diagnostics();
  EXPECT_TRUE(host_->WaitForLine("Msg:NOBATCH02/JKLMNOPQR/STUVWXYZ0", kBoundMs)) << Diagnostics();
  EXPECT_TRUE(host_->Running()) << Diagnostics();
}

// Pipe clients that connect and vanish before the answer do no harm: the
// next client is answered and the link is unaffected.
TEST_F(FaultsEndToEnd, PipeClientsThatConnectAndVanishDoNoHarm) {
  StartHost(Profile(port_->name(), "WriteToLog=0\n"));
  if (!qxe2e::IsWin32()) {
    for (int i = 0; i < 3; ++i) {  // gone before sending anything
      qxhost::PipeClient client;
      ASSERT_TRUE(client.Connect(pipe_, kBoundMs)) << client.error();
      client.Close();
    }
  }
  for (int i = 0; i < 3; ++i) {  // a request, but gone before the answer
    std::string output;
    qxe2e::RunProgram(qxe2e::Tool("qxpipe"), {"--pipe", pipe_, "--timeout", "1", "hello"},
                      dir_.path(), &output);
  }
  ExpectPipeAnswered();
  ASSERT_TRUE(Acknowledged(qxpanel::Frame({0x41}))) << Diagnostics();
  EXPECT_TRUE(host_->Running()) << Diagnostics();
}

}  // namespace
