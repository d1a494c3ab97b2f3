// The process launcher on POSIX: sh scripts as the commands, /proc to watch
// the processes, and what a child gets from us (arguments, session,
// descriptors, program lookup).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "process/CProcess.h"
#include "tests/unit/process_test.h"

// Provides the sh versions of the commands and process probes declared for the shared tests, then
// tests the qx process calls directly. Scripts are written to the scratch directory and report
// back through files there; wait.pid, for one, carries the id from WaitCommand's script to
// ProcessIdOf, which therefore works only after the command was started. State is read from /proc,
// where a zombie keeps its entry until it is waited for: IsAlive counts it as dead, WaitUntilGone
// as still there. The last tests close handles early and rely on that difference to see that
// children are reaped.
extern char** environ;

namespace {

void WriteScript(const std::string& path, const std::string& body) {
  qxtest::WriteFile(path, "#!/bin/sh\n" + body);
  // The launcher passes over files without the execute bit, so a script that lacks it would not
  // start.
  chmod(path.c_str(), 0755);
}

}  // namespace

namespace qxproctest {

namespace {

// Field `index` (1-based, after the command name) of /proc/<pid>/stat; "" when gone.
std::string StatField(uint32_t pid, int index) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or a ')', so only the last
  // one ends it. From "12 (a) b) S 1" the text after it is "S 1", and field 1 is S.
  size_t close = text.rfind(')');
  // A process that is gone has no stat file: the stream yields no text and no parenthesis is
  // found.
  if (close == std::string::npos) return "";
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The condition does the reading; after `index` rounds the wanted field is left in `field`.
  for (int i = 0; i < index && fields >> field; ++i) {
  }
  return field;
}

bool WaitForFile(const std::string& path, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (qx::FileExists(path.c_str())) return true;
    qx::SleepMs(10);
  }
  return false;
}

}  // namespace

std::string ExitCommand(const qxtest::ScratchDir& dir, int code) {
  // The code travels as an argument, so a wrong exit code can also mean that the arguments were
  // not passed on.
  WriteScript(dir.File("leave.sh"), "exit \"$1\"\n");
  return "leave.sh " + std::to_string(code);
}

std::string WaitCommand(const qxtest::ScratchDir& dir, const std::string& stopName) {
  // $$ is the shell's own id, which is that of the started process. The id is written to a
  // temporary name and moved into place, so a reader never finds wait.pid empty or half written.
  // The loop's limit is 2400 sleeps of 0.05 s, or 120 s.
  WriteScript(dir.File("wait.sh"),
              "echo $$ > wait.pid.tmp && mv wait.pid.tmp wait.pid\n"
              "i=0\n"
              "while [ ! -e \"$1\" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\n"
              "exit 7\n");
  return "wait.sh " + stopName;
}

// The handle is not used; the id comes from wait.pid. A file left by an earlier WaitCommand in the
// same directory would be taken at once, so a test should start only one. 0 means that the file
// never showed.
uint32_t ProcessIdOf(const qxtest::ScratchDir& dir, void*) {
  std::string path = dir.File("wait.pid");
  if (!WaitForFile(path, 30000)) return 0;
  return static_cast<uint32_t>(std::strtoul(qxtest::ReadFile(path).c_str(), nullptr, 10));
}

bool IsAlive(uint32_t pid) {
  std::string state = StatField(pid, 1);
  return !state.empty() && state != "Z";
}

// An ended child that nobody has waited for still has its /proc entry, so true here means reaped
// as well as ended.
bool WaitUntilGone(uint32_t pid, int timeoutMs) {
  std::string proc = "/proc/" + std::to_string(pid);
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (!qx::FileExists(proc.c_str())) return true;
    qx::SleepMs(10);
  }
  return false;
}

}  // namespace qxproctest

namespace {

using qxproctest::WaitUntilGone;

// False means either that the query failed or that 30 seconds passed; `code` is the exit code only
// when the result is true.
bool WaitForEnd(void* handle, uint32_t* code) {
  for (int waited = 0; waited < 30000; waited += 10) {
    if (!qx::GetProcessExitCode(handle, code)) return false;
    if (*code != qx::kStillActive) return true;
    qx::SleepMs(10);
  }
  return false;
}

class ProcessPosixTest : public ::testing::Test {
 protected:
  // Starts `command`, waits for its end; returns its exit code (-1: no start).
  int Run(const std::string& command, int newConsole = 1) {
    qx::ProcessInfo info;
    if (!qx::StartProcess(command.c_str(), 1, newConsole, &info)) return -1;
    uint32_t code = 0;
    bool ended = WaitForEnd(info.processHandle, &code);
    // Both handles are closed on a timeout too; the process itself is then left to end by itself.
    qx::CloseProcessHandle(info.threadHandle);
    qx::CloseProcessHandle(info.processHandle);
    return ended ? static_cast<int>(code) : -2;
  }
  // An empty file gives no lines at all, and a last line without a line feed still counts.
  std::vector<std::string> Lines(const std::string& name) {
    std::istringstream in(qxtest::ReadFile(dir_.File(name)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  qxtest::ScratchDir dir_;
};

TEST_F(ProcessPosixTest, PassesTheArgumentsAsWindowsSplitsThem) {
  // The brackets make an empty argument visible and show where each one begins and ends.
  WriteScript(dir_.File("args.sh"),
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n");
  // Without the C++ escapes the tail reads a\"b .\LOG\0000ABCD.ALR "". A backslash before a quote
  // yields a plain quote, backslashes before other characters stay, and the empty pair is an
  // argument of its own.
  ASSERT_EQ(0, Run("args.sh 8000 \"two words\" a\\\"b .\\LOG\\0000ABCD.ALR \"\""));
  EXPECT_EQ(
      (std::vector<std::string>{"[8000]", "[two words]", "[a\"b]", "[.\\LOG\\0000ABCD.ALR]", "[]"}),
      Lines("args.txt"));
}

TEST_F(ProcessPosixTest, LooksForTheProgramInTheCurrentDirectoryBeforePath) {
  dir_.MakeDir("bin");
  // The exit code tells which copy ran: 3 from PATH, 4 from the current directory.
  WriteScript(dir_.File("bin/qxprog"), "exit 3\n");
  WriteScript(dir_.File("qxprog"), "exit 4\n");
  const char* oldPath = std::getenv("PATH");
  std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (dir_.File("bin") + ":" + savedPath).c_str(), 1);
  int fromHere = Run("qxprog");
  ASSERT_EQ(0, unlink(dir_.File("qxprog").c_str()));
  int fromPath = Run("qxprog");
  // A file that is not executable is passed over.
  qxtest::WriteFile(dir_.File("qxprog"), "exit 5\n");
  int notExecutable = Run("qxprog");
  // PATH belongs to the whole test process, so it is put back before the exit codes are compared.
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(4, fromHere);
  EXPECT_EQ(3, fromPath);
  EXPECT_EQ(3, notExecutable);
}

TEST_F(ProcessPosixTest, FailsForFilesThatCannotBeRun) {
  qxtest::WriteFile(dir_.File("plain.txt"), "exit 0\n");
  dir_.MakeDir("adir");
  // Has the ELF magic and the execute bit but no valid program behind them, so only the exec
  // itself can fail. The literal is split because E is a hex digit and would otherwise be read as
  // part of \x7f.
  qxtest::WriteFile(dir_.File("noshebang"),
                    "\x7f"
                    "ELF garbage");
  chmod(dir_.File("noshebang").c_str(), 0755);
  for (const char* command :
       {"plain.txt", "./plain.txt", "adir", "./adir", "./noshebang", "/no/such/dir/prog"}) {
    qx::ProcessInfo info;
    // The failure must come from StartProcess itself, not later as the exit code of a child that
    // could not run its program.
    EXPECT_EQ(0, qx::StartProcess(command, 1, 1, &info)) << command;
    EXPECT_EQ(nullptr, info.processHandle) << command;
  }
}

TEST_F(ProcessPosixTest, GivesTheChildItsOwnSessionAndNoDescriptorOfOurs) {
  // Opened without O_CLOEXEC, so an ordinary exec would pass it on. It has to be 3 or above, since
  // the child has descriptors 0 to 2 of its own in any case.
  int fd = open(dir_.File("held.txt").c_str(), O_CREAT | O_WRONLY, 0644);  // inheritable
  ASSERT_GE(fd, 3);
  // who.txt gets three lines: the shell's id, its process group and its session. ps prints the
  // last two on one padded line, which tr breaks up and grep rids of blanks.
  WriteScript(dir_.File("who.sh"),
              "echo $$ > who.txt\n"
              "ps -o pgid= -o sid= -p $$ | tr -s ' ' '\\n' | grep . >> who.txt\n"
              "ls /proc/$$/fd >> fds.txt\n"
              "out=$(readlink /proc/$$/fd/1)\n"
              "echo \"$out\" > out.txt\n");
  int code = Run("who.sh", 1);
  // Closed before the assertion, which would leave the test on a failure.
  close(fd);
  ASSERT_EQ(0, code);
  std::vector<std::string> who = Lines("who.txt");
  ASSERT_EQ(3u, who.size());
  // A process whose id equals both its group and its session leads a session of its own.
  EXPECT_EQ(who[0], who[1]) << "process group";
  EXPECT_EQ(who[0], who[2]) << "session";
  for (const std::string& line : Lines("fds.txt"))
    EXPECT_NE(std::to_string(fd), line) << "our descriptor reached the child";
  // A new console: the child's output does not go to ours.
  EXPECT_EQ((std::vector<std::string>{"/dev/null"}), Lines("out.txt"));
}

TEST_F(ProcessPosixTest, TerminateEndsTheWholeProcessGroup) {
  // The background sleep is a grandchild known only through child.pid; `wait` keeps the shell
  // alive, so both are running when the group is terminated.
  WriteScript(dir_.File("tree.sh"),
              "sleep 120 &\n"
              "echo $! > child.pid.tmp && mv child.pid.tmp child.pid\n"
              "wait\n");
  qx::ProcessInfo info;
  ASSERT_EQ(1, qx::StartProcess("tree.sh", 1, 1, &info));
  for (int waited = 0; waited < 30000 && !qx::FileExists(dir_.File("child.pid").c_str());
       waited += 10)
    qx::SleepMs(10);
  uint32_t child = static_cast<uint32_t>(
      std::strtoul(qxtest::ReadFile(dir_.File("child.pid")).c_str(), nullptr, 10));
  ASSERT_NE(0u, child);
  ASSERT_TRUE(qxproctest::IsAlive(child));
  EXPECT_EQ(1, qx::TerminateProcess(info.processHandle, 0));
  uint32_t code = 0;
  EXPECT_TRUE(WaitForEnd(info.processHandle, &code));
  // The code handed to TerminateProcess is reported, not the 128 plus signal that other deaths by
  // signal give.
  EXPECT_EQ(0u, code);
  bool childGone = false;
  for (int waited = 0; waited < 30000 && !childGone; waited += 10) {
    // IsAlive rather than WaitUntilGone: with its shell dead, the sleep is no longer ours to reap
    // and may stay a zombie for a while.
    childGone = !qxproctest::IsAlive(child);
    if (!childGone) qx::SleepMs(10);
  }
  EXPECT_TRUE(childGone);
  // An ended process cannot be terminated again.
  EXPECT_EQ(0, qx::TerminateProcess(info.processHandle, 0));
  qx::CloseProcessHandle(info.threadHandle);
  qx::CloseProcessHandle(info.processHandle);
}

TEST_F(ProcessPosixTest, ReportsADeathBySignalAs128PlusTheSignal) {
  // SIGTERM is 15, so 143 is expected; the sleep only keeps the script from finishing normally
  // first.
  WriteScript(dir_.File("die.sh"), "kill -TERM $$\nsleep 5\n");
  EXPECT_EQ(128 + 15, Run("die.sh"));
}

TEST_F(ProcessPosixTest, LeavesNoZombieWhenTheHandleIsClosedEarly) {
  std::string command = qxproctest::WaitCommand(dir_, "stop");
  qx::ProcessInfo info;
  ASSERT_EQ(1, qx::StartProcess(command.c_str(), 1, 1, &info));
  uint32_t pid = qxproctest::ProcessIdOf(dir_, info.processHandle);
  // The script's own $$ equals the reported id, so no helper process stands between the launcher
  // and the command.
  ASSERT_EQ(info.processId, pid);
  qx::CloseProcessHandle(info.threadHandle);
  qx::CloseProcessHandle(info.processHandle);
  EXPECT_TRUE(qxproctest::IsAlive(pid));
  qxtest::WriteFile(dir_.File("stop"), "x");
  // With the handles closed, this test has no way to wait for the child; its /proc entry
  // disappears only if the launcher reaps it.
  EXPECT_TRUE(WaitUntilGone(pid, 30000));
}

// Threads of this process, from /proc/self/task.
size_t ThreadCount() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Many children that keep running after their handles were closed share one
// reaper (more of them than it watches with descriptors, so its sweep is
// used too), and each is reaped once it ends.
TEST(ProcessReaperTest, ManyLongRunningChildrenShareOneReaperAndAllAreReaped) {
  constexpr int kChildren = 150;
  std::vector<uint32_t> pids;
  // The first child closed early starts the reaper (and under TSan its own
  // helper thread comes with the first thread created).
  size_t threadsWithReaper = 0;
  for (int i = 0; i < kChildren; ++i) {
    // Taken after the first child's handles were closed, so the reaper is already part of the
    // count and any further thread would show.
    if (i == 1) threadsWithReaper = ThreadCount();
    qx::ProcessInfo info;
    ASSERT_EQ(1, qx::StartProcess("sleep 120", 1, 1, &info)) << i;
    pids.push_back(info.processId);
    qx::CloseProcessHandle(info.threadHandle);
    qx::CloseProcessHandle(info.processHandle);
  }
  // At most, not equal: a thread counted earlier may have ended since.
  EXPECT_LE(ThreadCount(), threadsWithReaper);
  for (uint32_t pid : pids) EXPECT_TRUE(qxproctest::IsAlive(pid)) << pid;
  // All are signalled before the first wait, so that they end close together and the reaper has
  // many to collect at once.
  for (uint32_t pid : pids) kill(static_cast<pid_t>(pid), SIGTERM);
  for (uint32_t pid : pids) EXPECT_TRUE(WaitUntilGone(pid, 30000)) << pid << " left a zombie";
  EXPECT_LE(ThreadCount(), threadsWithReaper);
}

// The reaper waits for its own children only: a child the host program
// starts by other means keeps its exit status for the host's own wait.
TEST(ProcessReaperTest, AChildStartedByOtherMeansKeepsItsStatus) {
  qx::ProcessInfo info;
  ASSERT_EQ(1, qx::StartProcess("sleep 120", 1, 1, &info));
  pid_t ours = static_cast<pid_t>(info.processId);
  qx::CloseProcessHandle(info.threadHandle);
  qx::CloseProcessHandle(info.processHandle);  // the reaper now waits for it
  // Repeated to give a reaper that waits for any child a good many chances to take a status.
  for (int i = 0; i < 20; ++i) {
    const char* argv[] = {"/bin/sh", "-c", "exit 42", nullptr};
    pid_t foreign = -1;
    ASSERT_EQ(
        0, posix_spawn(&foreign, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ));
    int status = 0;
    // Had the status been collected elsewhere, waitpid would return -1 with ECHILD instead of the
    // child's id.
    ASSERT_EQ(foreign, waitpid(foreign, &status, 0)) << "the status was taken by someone else";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(42, WEXITSTATUS(status));
  }
  // Ends the child that kept the reaper busy, which must then still be reaped.
  kill(ours, SIGTERM);
  EXPECT_TRUE(WaitUntilGone(static_cast<uint32_t>(ours), 30000));
}

}  // namespace
