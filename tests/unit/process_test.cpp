// The process launcher: running, watching, killing and detaching real
// processes, and the command-line split the POSIX backend uses.
#include "tests/unit/process_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "process/CProcess.h"

namespace {

using qxproctest::ExitCommand;
using qxproctest::WaitCommand;

// Polls `done` until it holds or the bound passes.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
  // Only the sleeps are counted, so the real wait can be longer than timeoutMs by the time done()
  // takes and by late wake-ups.
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (done()) return true;
    qx::SleepMs(10);
  }
  // One last look, since the condition may have come true during the final sleep. It also means
  // that a timeout of 0 still asks once.
  return done();
}

// Runs `command` as the plug-in does and waits for its end.
int RunToEnd(CProcess& process) {
  // -1 stands for a failed start and -2 for a process that did not end in time. No test expects
  // either as an exit code, so a single comparison in the caller covers all outcomes.
  if (!process.Run(1, 1)) return -1;
  if (!WaitFor([&] { return !process.IsRunning(); })) return -2;
  return process.ExitCode();
}

class ProcessTest : public ::testing::Test {
 protected:
  // Creates the file that the waiting command polls for. The name must be the one given to
  // WaitCommand.
  void Stop(const std::string& name = "stop") { qxtest::WriteFile(dir_.File(name), "x"); }
  qxtest::ScratchDir dir_;
};

TEST_F(ProcessTest, RunsACommandAndKeepsItsExitCode) {
  std::string command = ExitCommand(dir_, 5);
  CProcess process(&command[0]);
  EXPECT_EQ(5, RunToEnd(process));
  // RunToEnd asked IsRunning until it said no, and by then the object has let go of its handle.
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
  // 259 is the value Windows calls STILL_ACTIVE; it is expected on both platforms.
  EXPECT_EQ(259, process.ExitCode());
  Stop();
  EXPECT_TRUE(WaitFor([&] { return !process.IsRunning(); }));
  // 7 comes from the command's own exit, so the process ended by itself and was not killed.
  EXPECT_EQ(7, process.ExitCode());
  EXPECT_EQ(nullptr, process.ProcessHandle());
}

TEST_F(ProcessTest, DestroyingTheObjectKillsARunningProcess) {
  std::string command = WaitCommand(dir_, "stop");
  uint32_t pid = 0;
  {
    CProcess process(&command[0]);
    ASSERT_EQ(1, process.Run(1, 0));
    // Taken while the object still holds its handle; after the block only the id is left to watch
    // the process by. The call also waits until the command is really running.
    pid = qxproctest::ProcessIdOf(dir_, process.ProcessHandle());
    ASSERT_NE(0u, pid);
    ASSERT_TRUE(qxproctest::IsAlive(pid));
  }
  // No stop file is written and the command gives up only after about two minutes, so a process
  // gone within 30 seconds was ended by the destructor.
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
  // After Kill the object looks as if it had run nothing: the code is 0, not 259.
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
    // Detach clears the object's state as Kill does but must leave the process alone, which is why
    // the id is fetched first.
    process.Detach();
    EXPECT_EQ(nullptr, process.ProcessHandle());
    EXPECT_EQ(0, process.ExitCode());
    EXPECT_EQ(0, process.IsRunning());
  }
  // Neither Detach nor the destructor ended it; it ends when told to and
  // leaves nothing behind.
  EXPECT_TRUE(qxproctest::IsAlive(pid));
  Stop();
  EXPECT_TRUE(qxproctest::WaitUntilGone(pid, 30000));
}

TEST_F(ProcessTest, FailsToRunACommandNamingNoProgram) {
  for (const char* line :
       {"qx-no-such-program-here", "qx-no-such-program-here with args", "", "\"\" arg", "   "}) {
    std::string command = line;
    // For the empty line this points at the string's terminator, so the constructor still gets a
    // valid empty text.
    CProcess process(&command[0]);
    // Run itself must report the failure. A launcher going through a shell would start well and
    // fail only later, by exit code.
    EXPECT_EQ(0, process.Run(1, 1)) << "'" << line << "'";
    EXPECT_EQ(0, process.IsRunning());
    EXPECT_EQ(nullptr, process.ProcessHandle());
  }
  CProcess none(nullptr);
  EXPECT_EQ(0, none.Run(1, 1));
  EXPECT_EQ(0, none.IsRunning());
}

TEST_F(ProcessTest, KeepsItsOwnCopyOfTheCommandLine) {
  std::string command = ExitCommand(dir_, 3);
  CProcess process(&command[0]);
  // Overwrites the caller's buffer after construction. If the object had kept only the pointer, it
  // would now try to run a row of x characters.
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
    // Replaces the target's text and ends its process. The source has not run yet, so only its
    // text can be copied.
    target = source;
    // The target's own running process was killed; it holds no process.
    EXPECT_EQ(nullptr, target.ProcessHandle());
    EXPECT_EQ(0, target.ExitCode());
    EXPECT_TRUE(qxproctest::WaitUntilGone(targetPid, 30000));
    // The source is untouched and runs on its own.
    EXPECT_EQ(4, RunToEnd(source));
  }
  // The target's text is its own copy: the source is gone.
  EXPECT_EQ(4, RunToEnd(target));
  // Self-assignment must keep the text; an assignment that freed its own buffer before copying
  // would lose it.
  target = target;
  EXPECT_EQ(4, RunToEnd(target));
}

TEST_F(ProcessTest, AssignmentDoesNotTakeTheSourcesProcess) {
  std::string waitCommand = WaitCommand(dir_, "stop");
  std::string exitCommand = ExitCommand(dir_, 2);
  CProcess source(&waitCommand[0]);
  ASSERT_EQ(1, source.Run(1, 1));
  CProcess target(&exitCommand[0]);
  // The running process stays with the source alone. Were the handle copied too, two objects would
  // each close or kill the same process.
  target = source;
  EXPECT_EQ(nullptr, target.ProcessHandle());
  EXPECT_EQ(0, target.IsRunning());
  EXPECT_EQ(1, source.IsRunning());
  Stop();
  EXPECT_TRUE(WaitFor([&] { return !source.IsRunning(); }));
  EXPECT_EQ(7, source.ExitCode());
}

TEST(ProcessPlatformTest, FailsOnAMissingHandle) {
  uint32_t code = 0;
  EXPECT_EQ(0, qx::GetProcessExitCode(nullptr, &code));
  EXPECT_EQ(0, qx::TerminateProcess(nullptr, 0));
  // There is no result to check; the test passes this line if the call returns.
  qx::CloseProcessHandle(nullptr);
  // Filled with non-null values so that the checks below show a failed start clearing the fields,
  // not merely leaving them as they were.
  qx::ProcessInfo info{reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), 1, 1};
  EXPECT_EQ(0, qx::StartProcess(nullptr, 0, 0, &info));
  EXPECT_EQ(nullptr, info.processHandle);
  EXPECT_EQ(nullptr, info.threadHandle);
  EXPECT_EQ(0u, info.processId);
}

// --- The command-line split --------------------------------------------------

struct SplitCase {
  const char* line;
  std::vector<std::string> args;
  const char* what;
};

// Two sets of rules meet in this table. The program name knows no escapes and ends at the next
// quote or blank, while in later arguments backslashes before a quote are special. Three
// backslashes and a quote, for example, are 2n+1 with n = 1 and give one backslash and a literal
// quote.
const std::vector<SplitCase>& SplitCases() {
  static const std::vector<SplitCase> cases = {
      {"prog", {"prog"}, "the program alone"},
      {"prog a  b\tc", {"prog", "a", "b", "c"}, "blanks and tabs separate, runs count once"},
      {"prog a ", {"prog", "a"}, "a trailing blank adds nothing"},
      {"\"C:\\My Files\\prog.exe\" x", {"C:\\My Files\\prog.exe", "x"}, "a quoted program name"},
      {"\"a\\\"b\" c", {"a\\", "b c"}, "the program name ends at the next quote: no escapes in it"},
      {"\"a b\"c d",
       {"a b", "c", "d"},
       "text right after the quoted name starts the next argument"},
      {"C:\\dir\\prog.bat 8000", {"C:\\dir\\prog.bat", "8000"}, "backslashes in the name stay"},
      {"p \"a b\" c", {"p", "a b", "c"}, "a quoted argument"},
      {"p a\"b c\"d", {"p", "ab cd"}, "quotes inside an argument"},
      {"p \"\"", {"p", ""}, "an empty quoted argument"},
      {"p \\\\server\\share",
       {"p", "\\\\server\\share"},
       "backslashes not before a quote are literal"},
      {"p a\\\\\"b c\"",
       {"p", "a\\b c"},
       "2n backslashes and a quote: n backslashes, quote toggles"},
      {"p a\\\"b", {"p", "a\"b"}, "2n+1 backslashes and a quote: n backslashes, literal quote"},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}, "three backslashes and a quote"},
      {"p \"a\\\\\" b", {"p", "a\\", "b"}, "an escaped backslash before a closing quote"},
      {"p \"a\"\"b\" c", {"p", "a\"b c"}, "two quotes inside quotes: one literal quote"},
      {"p \"\"\"a\"\"\"", {"p", "\"a\""}, "tripled quotes"},
      {"p \"\"\"\"", {"p", "\""}, "four quotes"},
      {"p \"open to the end", {"p", "open to the end"}, "an unclosed quote runs to the end"},
      {"p \"x\"y\"z\"", {"p", "xyz"}, "alternating quoted parts join"},
      {"QXPANELLINK.BAT 8000 .\\LOG\\0000ABCD.ALR ",
       {"QXPANELLINK.BAT", "8000", ".\\LOG\\0000ABCD.ALR"},
       "the event batch with an empty stamp"},
      {"\"C:\\Program Files\\QX\\QX.BAT\" 1 x",
       {"C:\\Program Files\\QX\\QX.BAT", "1", "x"},
       "a batch path with blanks, quoted"},
      {" prog a", {"", "prog", "a"}, "a leading blank gives an empty program name"},
  };
  return cases;
}

std::vector<std::string> OurSplit(const char* line) {
  int argc = -1;
  char** argv = qx::SplitCommandLine(line, &argc);
  std::vector<std::string> args;
  // A refused line becomes an empty list, which no row of the table expects, so it shows up as a
  // mismatch.
  if (!argv) return args;
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  // The array ends with a null pointer, as main's argv does.
  EXPECT_EQ(nullptr, argv[argc]);
  // One free releases pointers and text together, so the strings must have been copied out before
  // this.
  std::free(argv);
  return args;
}

TEST(CommandLineSplitTest, SplitsAsWindowsDoes) {
  for (const SplitCase& row : SplitCases()) {
    EXPECT_EQ(row.args, OurSplit(row.line)) << row.what << ": " << row.line;
    std::vector<std::string> os;
    // Where the OS has a splitter of its own, the table is checked against it too, so a wrong row
    // is not taken for a fault in our split.
    if (qxproctest::OsSplitCommandLine(row.line, &os)) {
      EXPECT_EQ(row.args, os) << "the OS disagrees with the table: " << row.what;
    }
  }
}

TEST(CommandLineSplitTest, RefusesEmptyAndOverlongLines) {
  int argc = -1;
  EXPECT_EQ(nullptr, qx::SplitCommandLine("", &argc));
  // Refusing a line also sets the count, here from -1 to 0.
  EXPECT_EQ(0, argc);
  EXPECT_EQ(nullptr, qx::SplitCommandLine(nullptr, &argc));
  // The limit is inclusive: a line of exactly kMaxCommandLine characters passes, one more is
  // refused.
  std::string longest(qx::kMaxCommandLine, 'a');
  char** argv = qx::SplitCommandLine(longest.c_str(), &argc);
  ASSERT_NE(nullptr, argv);
  EXPECT_EQ(longest, argv[0]);
  std::free(argv);
  std::string tooLong = longest + "a";
  EXPECT_EQ(nullptr, qx::SplitCommandLine(tooLong.c_str(), &argc));
}

TEST(CommandLineSplitTest, FitsTheWorstCasesIntoItsBlock) {
  // Many one-character arguments and many quotes: the most pointers and the
  // most text per input character (checked by the sanitizer builds).
  std::string manyArgs = "p";
  for (int i = 0; i < 1000; ++i) manyArgs += " a";
  // The program name and 1000 arguments.
  EXPECT_EQ(1001u, OurSplit(manyArgs.c_str()).size());
  std::string quotes = "p " + std::string(3000, '"');
  // No blank follows, so all the quotes belong to one argument after the program name.
  EXPECT_EQ(2u, OurSplit(quotes.c_str()).size());
  std::string escapes = "p " + std::string(2000, '\\') + "\"";
  ASSERT_EQ(2u, OurSplit(escapes.c_str()).size());
  // 2000 backslashes before a quote are 2n with n = 1000, so 1000 remain. The quote only opens a
  // part that ends empty.
  EXPECT_EQ(std::string(1000, '\\'), OurSplit(escapes.c_str())[1]);
}

}  // namespace
