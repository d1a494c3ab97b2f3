// How every program here reads its command line: -h and --help (and /? on
// Windows) print the help; a bad command line gets one line that names the
// program and says what is wrong, the usage line, and exit code 2. And the
// platform's words for the help texts.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "tools/common/duration.h"

namespace qxtools {

// The exit code of a bad command line, in every program.
constexpr int kBadCommandLine = 2;

// What the help texts and the options follow on this platform.
struct PlatformWords {
  bool windows;             // "/?" asks for the help; serial ports are COMn; no ptys
  const char* serialPort;   // a serial port as the user names it: /dev/ttyUSB0, COM2
  const char* portMapping;  // the host's --port NAME=DEVICE: COM2=/dev/ttyUSB0, COM2=COM5
  const char* separator;    // of folders in a path: "/" or "\\"
};
extern const PlatformWords kPlatform;

// --version, for the program to print its version text.
void AddVersionFlag(CLI::App& app, bool& version);

// What a duration option takes, beside the units (tools/common/duration.h).
struct DurationRule {
  int64_t bareUnitMs = 0;  // what a number without unit counts in; 0: none taken but "0"
  bool allowZero = true;
  int64_t longestMs = kLongestDurationMs;
};

// Adds an option NAME that takes a duration into `ms`; its default is shown
// as `shownDefault` (e.g. "10s"). A value it cannot take is a bad command line.
CLI::Option* AddDurationOption(CLI::App& app, const std::string& name, int64_t& ms,
                               const std::string& help, const std::string& shownDefault,
                               DurationRule rule = {});

// Parses the command line into `app`. -1: the program goes on. Otherwise the
// exit code to end with: 0 after the help, kBadCommandLine after the message.
int ParseCommandLine(CLI::App& app, int argc, char** argv);

// A bad command line found after parsing: "NAME: what" and the usage line on
// standard error. Returns kBadCommandLine.
int CommandLineError(const CLI::App& app, const std::string& what);

// What is wrong, in the user's words, after `app` failed to parse with `error`
// (the unknown options and extra arguments by name).
std::string DescribeParseError(const CLI::App& app, const CLI::ParseError& error);

}  // namespace qxtools
