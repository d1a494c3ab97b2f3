// The command-line split the POSIX process backend uses: a table of lines
// split as Windows splits them (and, under Win32, as the OS itself does),
// the bounds of a line, and the worst cases for its one block.
#include "tests/unit/platform_command_line_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

// Holds qx::SplitCommandLine against a table that pairs each line with the arguments it must give.
// Where OsSplitCommandLine returns true, the OS's split is held against the same table, so a wrong
// row shows up as well as a wrong split. OurSplit copies the returned argv into strings and frees
// it, which lets the tests compare plain vectors. The other tests check the length limit, refused
// input, and lines that give very many arguments or much quoting.
struct SplitCase {
  const char* line;
  // Starts with the program name, which follows its own quoting rules and may be empty.
  std::vector<std::string> args;
  const char* what;
};

const std::vector<SplitCase>& SplitCases() {
  // Two rows traced: in "a\"b" c the name ends at the quote after the backslash, b starts the next
  // argument, and the last quote opens a part that runs to the end, giving b c. In p a\\"b c" the
  // two backslashes give one and the quote opens, so the blank stays inside a\b c.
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

// A refused line gives an empty vector, which matches no row, since each row expects at least a
// program name.
std::vector<std::string> OurSplit(const char* line) {
  int argc = -1;
  char** argv = qx::SplitCommandLine(line, &argc);
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  EXPECT_EQ(nullptr, argv[argc]);
  // The pointers and their texts share one block, so a single free releases both; the strings must
  // be copied before it.
  std::free(argv);
  return args;
}

TEST(CommandLineSplitTest, SplitsAsWindowsDoes) {
  for (const SplitCase& row : SplitCases()) {
    EXPECT_EQ(row.args, OurSplit(row.line)) << row.what << ": " << row.line;
    std::vector<std::string> os;
    if (qxcmdtest::OsSplitCommandLine(row.line, &os)) {
      EXPECT_EQ(row.args, os) << "the OS disagrees with the table: " << row.what;
    }
  }
}

TEST(CommandLineSplitTest, RefusesEmptyAndOverlongLines) {
  int argc = -1;
  EXPECT_EQ(nullptr, qx::SplitCommandLine("", &argc));
  // A refusal must also overwrite the -1 with 0.
  EXPECT_EQ(0, argc);
  EXPECT_EQ(nullptr, qx::SplitCommandLine(nullptr, &argc));
  // The limit is inclusive and leaves out the terminator: this length must pass, one more
  // character must not.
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
  EXPECT_EQ(1001u, OurSplit(manyArgs.c_str()).size());
  std::string quotes = "p " + std::string(3000, '"');
  EXPECT_EQ(2u, OurSplit(quotes.c_str()).size());
  // Here 2n is 2000: the argument is 1000 backslashes, and the quote only opens a part that stays
  // empty.
  std::string escapes = "p " + std::string(2000, '\\') + "\"";
  ASSERT_EQ(2u, OurSplit(escapes.c_str()).size());
  EXPECT_EQ(std::string(1000, '\\'), OurSplit(escapes.c_str())[1]);
}

}  // namespace
