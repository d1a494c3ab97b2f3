// Reading the command line the same way in every program (see command_line.h).
#include "tools/common/command_line.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/common/duration.h"

namespace qxtools {

namespace {

constexpr int64_t kNoLimitMs = 1000000000000000LL;

// Windows programs answer "/?" with their help (not after "--").
bool AsksForWindowsHelp(int argc, char** argv) {
  if (!kPlatform.windows) return false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "/?") == 0) return true;
  }
  return false;
}

std::string Join(const std::vector<std::string>& words, bool quoted) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ", ";
    text += quoted ? "\"" + word + "\"" : word;
  }
  return text;
}

// The unknown options and the arguments left over, each named.
std::string DescribeExtras(const std::vector<std::string>& extras) {
  std::vector<std::string> options, arguments;
  for (const std::string& extra : extras)
    (extra.size() > 1 && extra[0] == '-' ? options : arguments).push_back(extra);
  std::string text;
  if (!options.empty())
    text = (options.size() > 1 ? "unknown options " : "unknown option ") + Join(options, false);
  if (!arguments.empty()) {
    if (!text.empty()) text += "; ";
    text += (arguments.size() > 1 ? "unexpected arguments " : "unexpected argument ") +
            Join(arguments, true);
  }
  return text;
}

std::string UsageLine(const CLI::App& app) {
  std::string usage = CLI::Formatter().make_usage(&app, app.get_name());
  while (!usage.empty() && usage.back() == '\n') usage.pop_back();
  return usage;
}

}  // namespace

void AddVersionFlag(CLI::App& app, bool& version) {
  app.add_flag("--version", version, "Print the version and end");
}

CLI::Option* AddDurationOption(CLI::App& app, const std::string& name, int64_t& ms,
                               const std::string& help, const std::string& shownDefault,
                               DurationRule rule) {
  auto check = [rule](const std::string& text) -> std::string {
    // Read without a limit first, so that a long one is told from none.
    std::optional<int64_t> value = ParseDuration(text, rule.bareUnitMs, kNoLimitMs);
    if (!value) return "not a duration: \"" + text + "\" (" + kDurationExamples + ")";
    if (*value == 0 && !rule.allowZero) return "give a duration above 0 (\"" + text + "\" is none)";
    if (*value > rule.longestMs)
      return "\"" + text + "\" is longer than " + std::to_string(rule.longestMs / 1000) +
             "s, the longest taken";
    return "";
  };
  auto take = [&ms, rule](const std::string& text) {
    ms = *ParseDuration(text, rule.bareUnitMs, kNoLimitMs);
  };
  return app.add_option_function<std::string>(name, take, help)
      ->type_name("DURATION")
      ->check(check)
      ->default_str(shownDefault);
}

std::string DescribeParseError(const CLI::App& app, const CLI::ParseError& error) {
  // By class: some errors carry the program's name where others their kind.
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    std::string extras = DescribeExtras(app.remaining());
    if (!extras.empty()) return extras;
  }
  std::string what = error.what();
  // "--mode: 1 required TEXT missing"
  size_t colon = what.find(": ");
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && colon != std::string::npos &&
      what.find(" required ", colon) != std::string::npos)
    return what.substr(0, colon) + " needs a value";
  return what;
}

int CommandLineError(const CLI::App& app, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n%s (--help lists the options)\n", app.get_name().c_str(),
               what.c_str(), UsageLine(app).c_str());
  return kBadCommandLine;
}

int ParseCommandLine(CLI::App& app, int argc, char** argv) {
  // A path such as /home/host is an argument, not a Windows-style option.
  app.allow_windows_style_options(false);
  if (AsksForWindowsHelp(argc, argv)) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    return CommandLineError(app, DescribeParseError(app, error));
  }
  return -1;
}

}  // namespace qxtools
