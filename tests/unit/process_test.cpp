// The process launcher: running, watching, killing and detaching real
// processes.
#include "tests/unit/process_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/process.h"
#include "platform/thread.h"
#include "process/CProcess.h"

namespace {

using qxproctest::ExitCommand;
using qxproctest::WaitCommand;

// Polls `done` until it holds or the bound passes.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
  // Time is counted in sleeps, not measured, so the real wait can run longer than timeoutMs.
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (done()) return true;
    qx::SleepMs(10);
  }
  // One more look, for a condition that came true during the last sleep.
  return done();
}

// Runs `command` as the plug-in does and waits for its end.
int RunToEnd(CProcess& process) {
  // Negative results mark the launcher's own failures, -1 for no start and -2 for no end in time,
  // and cannot be mistaken for the small exit codes the commands use.
  if (!process.Run(1, 1)) return -1;
  if (!WaitFor([&] { return !process.IsRunning(); })) return -2;
  return process.ExitCode();
}

class ProcessTest : public ::testing::Test {
 protected:
  // The default name matches the one the tests pass to WaitCommand; once the file appears, that
  // command leaves with 7.
  void Stop(const std::string& name = "stop") { qxtest::WriteFile(dir_.File(name), "x"); }
  qxtest::ScratchDir dir_;
};

TEST_F(ProcessTest, RunsACommandAndKeepsItsExitCode) {
  std::string command = ExitCommand(dir_, 5);
  CProcess process(&command[0]);
  EXPECT_EQ(5, RunToEnd(process));
  EXPECT_EQ(nullptr, process.ProcessHandle());
  // The code stays once the handles are closed; asking again changes nothing.
  EXPECT_EQ(0, process.IsRunning());
  EXPECT_EQ(5, process.ExitCode());
  // The same object can run its command again.
  EXPECT_EQ(5, RunToEnd(process));
}

TEST_F(ProcessTest, ReportsStillActiveWhileTheProcessRuns) {
  std::string command = WaitCommand(dir_, "stop");
  CProcess process(&command[0]);
  ASSERT_EQ(1, process.Run(1, 1));
  EXPECT_NE(nullptr, process.ProcessHandle());
  EXPECT_EQ(1, process.IsRunning());
  // 259 is Win32's STILL_ACTIVE, so a process that really exited with 259 could not be told from a
  // running one.
  EXPECT_EQ(259, process.ExitCode());
  Stop();
  EXPECT_TRUE(WaitFor([&] { return !process.IsRunning(); }));
  EXPECT_EQ(7, process.ExitCode());
  EXPECT_EQ(nullptr, process.ProcessHandle());
}

TEST_F(ProcessTest, DestroyingTheObjectKillsARunningProcess) {
  std::string command = WaitCommand(dir_, "stop");
  // Kept outside the block because the process is looked up after its object is gone.
  uint32_t pid = 0;
  {
    CProcess process(&command[0]);
    ASSERT_EQ(1, process.Run(1, 0));
    // The wait inside ProcessIdOf also makes sure that the command is up before it is killed.
    pid = qxproctest::ProcessIdOf(dir_, process.ProcessHandle());
    ASSERT_NE(0u, pid);
    ASSERT_TRUE(qxproctest::IsAlive(pid));
  }
  // No stop file is written here, and the command would run for about two minutes, so an end
  // within 30 seconds can only come from the destructor.
  EXPECT_TRUE(qxproctest::WaitUntilGone(pid, 30000));
}

TEST_F(ProcessTest, KillEndsTheProcessAndForgetsIt) {
  std::string command = WaitCommand(dir_, "stop");
  CProcess process(&command[0]);
  ASSERT_EQ(1, process.Run(0, 0));
  uint32_t pid = qxproctest::ProcessIdOf(dir_, process.ProcessHandle());
  ASSERT_NE(0u, pid);
  process.Kill();
  EXPECT_EQ(nullptr, process.ProcessHandle());
  // Kill leaves 0 behind, neither the still-active 259 nor a code from the ended process.
  EXPECT_EQ(0, process.ExitCode());
  EXPECT_EQ(0, process.IsRunning());
  EXPECT_TRUE(qxproctest::WaitUntilGone(pid, 30000));
}

TEST_F(ProcessTest, DetachLeavesTheProcessRunningAndTheObjectFree) {
  std::string command = WaitCommand(dir_, "stop");
  uint32_t pid = 0;
  {
    CProcess process(&command[0]);
    ASSERT_EQ(1, process.Run(1, 1));
    pid = qxproctest::ProcessIdOf(dir_, process.ProcessHandle());
    ASSERT_NE(0u, pid);
    process.Detach();
    EXPECT_EQ(nullptr, process.ProcessHandle());
    EXPECT_EQ(0, process.ExitCode());
    EXPECT_EQ(0, process.IsRunning());
  }
  // Neither Detach nor the destructor ended it; it ends when told to and
  // leaves nothing behind.
  EXPECT_TRUE(qxproctest::IsAlive(pid));
  // Needed because nothing owns the process any more; without it the command would linger until
  // its own limit.
  Stop();
  EXPECT_TRUE(qxproctest::WaitUntilGone(pid, 30000));
}

TEST_F(ProcessTest, FailsToRunACommandNamingNoProgram) {
  for (const char* line :
       {"qx-no-such-program-here", "qx-no-such-program-here with args", "", "\"\" arg", "   "}) {
    // The constructor is given a writable pointer, so each literal is copied first; for the empty
    // one, &command[0] points at the terminator.
    std::string command = line;
    CProcess process(&command[0]);
    EXPECT_EQ(0, process.Run(1, 1)) << "'" << line << "'";
    EXPECT_EQ(0, process.IsRunning());
    EXPECT_EQ(nullptr, process.ProcessHandle());
  }
  // A null command line can be constructed and destroyed; only Run reports the failure.
  CProcess none(nullptr);
  EXPECT_EQ(0, none.Run(1, 1));
  EXPECT_EQ(0, none.IsRunning());
}

TEST_F(ProcessTest, KeepsItsOwnCopyOfTheCommandLine) {
  std::string command = ExitCommand(dir_, 3);
  CProcess process(&command[0]);
  // Overwrites the caller's text before Run: an object that had kept the pointer would now try to
  // start a program named with x's.
  for (char& c : command) c = 'x';
  EXPECT_EQ(3, RunToEnd(process));
}

TEST_F(ProcessTest, AssignmentCopiesTheTextAndReleasesTheTargetsProcess) {
  std::string waitCommand = WaitCommand(dir_, "stop");
  std::string exitCommand = ExitCommand(dir_, 4);
  CProcess target(&waitCommand[0]);
  ASSERT_EQ(1, target.Run(1, 1));
  uint32_t targetPid = qxproctest::ProcessIdOf(dir_, target.ProcessHandle());
  ASSERT_NE(0u, targetPid);
  {
    CProcess source(&exitCommand[0]);
    target = source;
    // The target's own running process was killed; it holds no process.
    EXPECT_EQ(nullptr, target.ProcessHandle());
    EXPECT_EQ(0, target.ExitCode());
    // The stop file is never written, so the target's process ends this early only because the
    // assignment killed it.
    EXPECT_TRUE(qxproctest::WaitUntilGone(targetPid, 30000));
    // The source is untouched and runs on its own.
    EXPECT_EQ(4, RunToEnd(source));
  }
  // The target's text is its own copy: the source is gone.
  EXPECT_EQ(4, RunToEnd(target));
  // Self-assignment must not free the text before copying it; the next run still giving 4 shows
  // that the command line survived.
  target = target;
  EXPECT_EQ(4, RunToEnd(target));
}

TEST_F(ProcessTest, AssignmentDoesNotTakeTheSourcesProcess) {
  std::string waitCommand = WaitCommand(dir_, "stop");
  std::string exitCommand = ExitCommand(dir_, 2);
  CProcess source(&waitCommand[0]);
  ASSERT_EQ(1, source.Run(1, 1));
  CProcess target(&exitCommand[0]);
  target = source;
  EXPECT_EQ(nullptr, target.ProcessHandle());
  EXPECT_EQ(0, target.IsRunning());
  // Only the text is copied. Were the handle shared, the target's destructor would kill a process
  // that the source still runs.
  EXPECT_EQ(1, source.IsRunning());
  Stop();
  EXPECT_TRUE(WaitFor([&] { return !source.IsRunning(); }));
  EXPECT_EQ(7, source.ExitCode());
}

TEST(ProcessPlatformTest, FailsOnAMissingHandle) {
  uint32_t code = 0;
  EXPECT_EQ(0, qx::GetProcessExitCode(nullptr, &code));
  EXPECT_EQ(0, qx::TerminateProcess(nullptr, 0));
  // Nothing to compare: the call passes by returning.
  qx::CloseProcessHandle(nullptr);
  // Filled with non-null values so that the checks below prove the failed start cleared them.
  qx::ProcessInfo info{reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), 1, 1};
  EXPECT_EQ(0, qx::StartProcess(nullptr, 0, 0, &info));
  EXPECT_EQ(nullptr, info.processHandle);
  EXPECT_EQ(nullptr, info.threadHandle);
  EXPECT_EQ(0u, info.processId);
}

}  // namespace
