// How every program reads its command line: a bad one gets exit code 2 and one
// line that names the program and what is wrong; the help, also /? on
// Windows, exit 0; everything else goes on to the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/command_line.h"

namespace {

// Expected from ParseCommandLine when the program should carry on; negative, so it cannot be mixed
// up with exit code 0 or 2.
constexpr int kGoesOn = -1;

struct Outcome {
  int code;
  std::string out, err;
  std::string file;
  // Starts at a value no accepted duration has, so an option that was never written would show.
  int64_t lingerMs = -1;
};

// A program "qxdemo" with the kinds of option the tools have.
Outcome Parse(std::vector<std::string> args) {
  CLI::App app{"qxdemo: a program of the tests."};
  // The constructor above takes the description, so the name that heads the error line is set
  // separately.
  app.name("qxdemo");
  Outcome outcome;
  std::string mode;
  bool version = false;
  app.add_option("FILE", outcome.file, "A file");
  app.add_option("--mode", mode, "Line settings");
  qxtools::AddDurationOption(app, "--linger", outcome.lingerMs, "Listen this much longer", "0s");
  qxtools::AddVersionFlag(app, version);
  // argv[0] is the program's name; without it the first real argument would be taken for that. It
  // goes in before the pointers are collected, because inserting moves the strings.
  args.insert(args.begin(), "qxdemo");
  std::vector<char*> argv;
  // The pointers lead into args itself, so args must stay unchanged until the parse is over.
  for (std::string& arg : args) argv.push_back(arg.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  outcome.code = qxtools::ParseCommandLine(app, static_cast<int>(argv.size()), argv.data());
  outcome.out = testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

struct BadCase {
  std::vector<std::string> args;
  const char* what;  // the message after "qxdemo: "
};

TEST(ToolsCommandLine, ABadCommandLineNamesTheProgramAndWhatIsWrongWithExitCode2) {
  // FILE takes one argument, so "a" fits and "b" is one too many. Unknown options are named before
  // surplus arguments, whatever their order on the line. 1441min is 86460 s, 60 s over the limit.
  const BadCase kCases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus=3", "-x"}, "unknown options --bogus=3, -x"},
      {{"a", "b"}, "unexpected argument \"b\""},
      {{"a", "--bogus", "b", "c"}, "unknown option --bogus; unexpected arguments \"b\", \"c\""},
      {{"--mode"}, "--mode needs a value"},
      {{"--linger", "5"}, "--linger: not a duration: \"5\" (500ms, 2s, 1min)"},
      {{"--linger", "2d"}, "--linger: not a duration: \"2d\" (500ms, 2s, 1min)"},
      {{"--linger", "1441min"}, "--linger: \"1441min\" is longer than 86400s, the longest taken"},
  };
  for (const BadCase& c : kCases) {
    Outcome outcome = Parse(c.args);
    EXPECT_EQ(outcome.code, qxtools::kBadCommandLine) << c.what;
    // Compares the whole of stderr, so any additional output fails too.
    EXPECT_EQ(outcome.err, std::string("qxdemo: ") + c.what +
                               "\nUsage: qxdemo [OPTIONS] [FILE] (--help lists the options)\n");
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(ToolsCommandLine, TheHelpEndsWithExitCode0AndSlashQuestionMarkAsksForItOnWindowsOnly) {
  for (const char* help : {"-h", "--help"}) {
    // The "a" shows that help is still given when a valid argument comes first.
    Outcome outcome = Parse({"a", help});
    EXPECT_EQ(outcome.code, 0) << help;
    EXPECT_NE(outcome.out.find("Usage: qxdemo [OPTIONS] [FILE]"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("--linger DURATION=0s"), std::string::npos) << outcome.out;
  }
  Outcome slash = Parse({"/?"});
  if (qxtools::kPlatform.windows) {
    EXPECT_EQ(slash.code, 0);
    EXPECT_EQ(slash.out, Parse({"--help"}).out);
  } else {
    EXPECT_EQ(slash.code, kGoesOn);  // a path
    EXPECT_EQ(slash.file, "/?");
  }
  // "--" ends the options, so what follows is taken as FILE even where "/?" would ask for help.
  Outcome afterDashes = Parse({"--", "/?"});  // a file, on every platform
  EXPECT_EQ(afterDashes.code, kGoesOn);
  EXPECT_EQ(afterDashes.file, "/?");
}

TEST(ToolsCommandLine, AGoodCommandLineGoesOnWithItsValues) {
  Outcome outcome = Parse({"--linger", "1.5s", "scenario.txt"});
  EXPECT_EQ(outcome.code, kGoesOn) << outcome.err;
  // 1.5 s x 1000 = 1500 ms; the fraction is not cut off.
  EXPECT_EQ(outcome.lingerMs, 1500);
  EXPECT_EQ(outcome.file, "scenario.txt");
  EXPECT_EQ(outcome.out + outcome.err, "");
}

}  // namespace
