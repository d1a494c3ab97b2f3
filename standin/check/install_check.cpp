// The installation check: the folder, the profile file as text, the profile's
// values, and the files and the port the plug-in needs at run time.
#include "standin/check/install_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/platform.h"
#include "plugin/config.h"
#include "standin/files/profile_text.h"
#include "standin/serial/comm_mode.h"

namespace qxhost {

namespace {

namespace fs = std::filesystem;

// No profile of this plug-in comes near these; beyond them the file is
// reported and its values are not read.
constexpr size_t kLargestProfileBytes = 8u << 20;
// More lines than this only bring a warning and the values are still read, unlike the byte limit
// above, which stops the reading. Blank lines and comment lines count too.
constexpr size_t kManyLines = 1000;
// Findings of one kind beyond this are summed up in one line.
constexpr int kReportedPerKind = 5;

// Matched without regard to case by IsKnownSection. SectionLine's message spells out the same four
// names, so a change here needs one there too.
const char* const kSections[] = {"Config", "Offset", "WatchDog", "MelderFilter"};

// A text from the file for a finding: printable, and not endless.
std::string Shown(const std::string& text, size_t longest = 40) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Control bytes become dots so that a line from the file cannot break up the report. Bytes
    // from 0x80 pass unchanged; the cast to unsigned is needed because a signed char would make
    // them negative and so less than 0x20.
    out += u < 0x20 || u == 0x7F ? '.' : c;
  }
  // The cut text keeps longest - 8 characters and then tells the full length: 50 characters with
  // the limit 40 give the first 32 and "... (50 characters)". The result can therefore be longer
  // than the limit, and longest must be at least 8 or the unsigned subtraction wraps.
  if (out.size() > longest)
    out = out.substr(0, longest - 8) + "... (" + std::to_string(text.size()) + " characters)";
  return out;
}

// An empty folder and "." both mean the current directory and give "./NAME" with the platform's
// separator. A folder that already ends in either kind of slash gets no second one.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return std::string(".") + qx::kPathSeparator + name;
  char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + qx::kPathSeparator + name;
}

// The section a known key belongs to, or "" when it is no key of the plug-in.
std::string SectionOfKey(const std::string& key) {
  std::string k = Lower(key);
  if (k == "port" || k == "mode") return "Config";
  for (const ConfigKey& c : kConfigKeys)
    if (Lower(c.key) == k) return c.section;
  // The filter keys are built from their number: "Filter3_To" is lowered to "filter3_to" and
  // matches at i = 3, while "filter10_from" matches nothing and falls through to "".
  for (int i = 1; i <= 9; ++i)
    for (const char* suffix : {"_from", "_to", "_offset"})
      if (k == "filter" + std::to_string(i) + suffix) return "MelderFilter";
  return "";
}

bool IsKnownSection(const std::string& name) {
  for (const char* s : kSections)
    if (Lower(name) == Lower(s)) return true;
  return false;
}

// Appends findings to the report in the order of the calls and counts the repeating kinds. It
// holds only a reference, so the report must outlive it.
class Findings {
 public:
  explicit Findings(ConfigReport& report) : report_(report) {}
  void Error(const std::string& text) { report_.findings.push_back({true, text}); }
  void Warn(const std::string& text) { report_.findings.push_back({false, text}); }
  // A finding of a kind that can repeat many times: the first few, then a count.
  void Repeated(const char* kind, bool error, const std::string& text) {
    // The count rises even when the finding is dropped, because SumUp needs the true total.
    if (++counts_[kind] <= kReportedPerKind) report_.findings.push_back({error, text});
  }
  void SumUp(const char* kind, const std::string& what) {
    // With 8 findings of a kind, 5 are listed and this gives 3 more. A kind that never occurred
    // starts at 0, gives -5 and adds no line.
    int more = counts_[kind] - kReportedPerKind;
    if (more > 0) Warn("... and " + std::to_string(more) + " more " + what);
  }

 private:
  ConfigReport& report_;
  std::map<std::string, int> counts_;
};

// The file's size: false when it is too big to be a profile.
bool CheckSize(const std::string& path, const std::string& name, Findings& out) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  // A size that cannot be found out is no finding here and the check goes on. A file of exactly
  // the limit still passes.
  if (ec || size <= kLargestProfileBytes) return true;
  out.Error(name + " is " + std::to_string(size / 1024) +
            " KiB, no profile of this plug-in is that big: replace it with "
            "samples/QXPANELLINK.INI.sample and set the values again");
  return false;
}

// Control and zero bytes: false when the text holds any (it is no text file).
bool CheckBytes(const std::string& text, const std::string& name, Findings& out) {
  size_t control = 0, firstControl = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
      // The count is still 0 only at the first hit, so the offset is recorded once and later hits
      // just raise the count.
      if (!control++) firstControl = i;
    }
  }
  if (control == 0) return true;
  out.Error(name + " is no text file (" + std::to_string(control) +
            " control or zero bytes, the first at offset " + std::to_string(firstControl) +
            "): the plug-in reads nothing sensible from it; replace it with "
            "samples/QXPANELLINK.INI.sample and set the values again");
  return false;
}

// Where the lines begin: after a UTF-8 byte-order mark, which is reported.
size_t SkipByteOrderMark(const std::string& text, const std::string& name, Findings& out) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") != 0) return 0;
  out.Warn(name +
           " starts with a UTF-8 byte-order mark: the stand-in hosts and Wine read the "
           "profile as without it; whether the host's Windows profile service does is not "
           "measured: save it without the mark (as ANSI text) to be safe");
  // The caller starts reading at this offset. With the mark left in, a first line "[Config]" would
  // not begin with "[" and would be taken for a key line outside any section.
  return 3;
}

// The profile's lines as the profile service reads them: sections, keys
// outside a section, lines without "=", keys set twice.
class LineCheck {
 public:
  // The name is kept by reference, so the string passed in must live as long as this object.
  LineCheck(const std::string& name, Findings& out) : name_(name), out_(out) {}

  void Line(std::string line, int number) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') return;
    const std::string at = name_ + " line " + std::to_string(number) + ": ";
    if (line[0] == '[') {
      SectionLine(line, at);
    } else {
      KeyLine(line, at, number);
    }
  }

  // To be called once, after the last line, as the totals are known only then. The kind names must
  // match those given to Repeated, or the surplus findings are never mentioned.
  void Finish(int lines) {
    out_.SumUp("section", "findings about sections");
    out_.SumUp("outside", "lines before any section");
    out_.SumUp("noequals", "lines that are no KEY=VALUE");
    out_.SumUp("twice", "keys set twice");
    if (static_cast<size_t>(lines) > kManyLines)
      out_.Warn(name_ + " has " + std::to_string(lines) +
                " lines where the plug-in reads some 70 keys: it is probably not the profile "
                "you meant; start again from samples/QXPANELLINK.INI.sample");
  }

 private:
  void SectionLine(const std::string& line, const std::string& at) {
    size_t close = line.find(']');
    // For "[Config]" the bracket is found at 7, so 6 characters from position 1 give "Config".
    // Without a closing bracket the whole rest of the line becomes the name.
    section_ = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    inSection_ = true;
    // Names are compared in lower case, so [CONFIG] after [Config] is a repeat. A header without
    // its closing bracket is entered as well. KeyLine relies on this flag for the lines that
    // follow, so it is set whatever finding comes next.
    repeated_ = !seenSections_.insert(Lower(section_)).second;
    // One header gives at most one finding: the missing bracket goes before the repeat, and the
    // repeat before the unknown name.
    if (close == std::string::npos) {
      out_.Repeated("section", false,
                    at + "\"" + Shown(line) +
                        "\" has no closing ]: close it, or the keys "
                        "below it land in a section of that name");
    } else if (repeated_) {
      out_.Repeated("section", false,
                    at + "[" + Shown(section_) +
                        "] comes a second time, and only the first is "
                        "read: move its keys into the first [" +
                        Shown(section_) + "]");
    } else if (!IsKnownSection(section_)) {
      out_.Repeated("section", false,
                    at + "[" + Shown(section_) +
                        "] is no section of the plug-in, its keys are "
                        "ignored: the sections are [Config], [Offset], [WatchDog], [MelderFilter]");
    }
  }

  void KeyLine(const std::string& line, const std::string& at, int number) {
    // Without "=" the position is npos and the whole line is taken as the key, so the check below
    // can still find a home section for it.
    size_t equals = line.find('=');
    std::string key = Trim(line.substr(0, equals));
    // Tested before the missing "=", so a line above the first section is reported once, as
    // outside. "Port=COM1" there gets the advice to move it under [Config].
    if (!inSection_) {
      std::string home = SectionOfKey(key);
      out_.Repeated("outside", false,
                    at + "\"" + Shown(line) + "\" stands before any section and is ignored: " +
                        (home.empty() ? "move it into its section, or delete it"
                                      : "move it under [" + home + "]"));
      return;
    }
    if (equals == std::string::npos) {
      out_.Repeated("noequals", false,
                    at + "\"" + Shown(line) + "\" is no KEY=VALUE line and is ignored: delete it");
      return;
    }
    // Keys in a repeated or unknown section are passed over, since the section's own finding
    // covers them. Unknown keys are not tracked for repeats.
    if (repeated_ || !IsKnownSection(section_) || SectionOfKey(key).empty()) return;
    auto [it, fresh] = seenKeys_.emplace(Lower(section_) + "\n" + Lower(key), number);
    if (!fresh)
      out_.Repeated("twice", false,
                    at + key + " is set again (first at line " + std::to_string(it->second) +
                        "), and only the first counts: delete one of them");
  }

  const std::string& name_;
  Findings& out_;
  std::string section_;
  // A flag of its own is needed because "[]" opens a section whose name is empty, so an empty
  // section_ does not mean that none has begun.
  bool inSection_ = false, repeated_ = false;
  std::set<std::string> seenSections_;
  std::map<std::string, int> seenKeys_;  // "section\nkey" -> line
};

// What the file itself says, before any value is read. False when it is no
// profile at all (its values are then not read).
bool CheckProfileText(const std::string& path, const std::string& name, Findings& out) {
  // The size is tested before the file is loaded, so an oversized file is never read into memory.
  if (!CheckSize(path, name, out)) return false;
  // A file saved as UTF-16 ("Unicode") is read as the profile service reads it.
  const std::string text = ProfileFileText(path);
  if (!CheckBytes(text, name, out)) return false;
  std::istringstream lines(text.substr(SkipByteOrderMark(text, name, out)));
  LineCheck check(name, out);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) check.Line(line, ++number);
  check.Finish(number);
  // Findings about single lines are warnings and do not keep the values from being read.
  return true;
}

// The key must be spelled exactly as in the report, since case counts here. The pointer leads into
// report.values and holds only until that vector changes; null means no such value, as when the
// profile was not read.
const ConfigValue* ValueOf(const ConfigReport& report, const char* key) {
  for (const ConfigValue& v : report.values)
    if (v.key == key) return &v;
  return nullptr;
}

// A setting as checked, or its default where the profile could not be read.
int32_t IntValue(const ConfigReport& report, const char* key) {
  if (const ConfigValue* v = ValueOf(report, key))
    return static_cast<int32_t>(std::atol(v->value.c_str()));
  for (const ConfigKey& k : kConfigKeys)
    if (std::strcmp(k.key, key) == 0) return k.defaultValue;
  return 0;
}

// A folder the plug-in writes into: there, a folder, and writable.
void CheckWritableFolder(const std::string& path, const std::string& name, const std::string& lost,
                         const std::string& create, bool error, Findings& out) {
  std::error_code ec;
  // Links are followed, so a link to a folder passes as a folder, and a link whose target is gone
  // counts as missing.
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    std::string text = name + " is missing: " + lost + "; " + create;
    error ? out.Error(text) : out.Warn(text);
    return;
  }
  if (!fs::is_directory(status)) {
    std::string text =
        name + " is a file, not a folder: " + lost + "; rename the file and " + create;
    error ? out.Error(text) : out.Warn(text);
    return;
  }
  // Only creating a file really shows whether writing works, as on a volume mounted read-only. The
  // probe file is removed again below.
  std::string probe = path + qx::kPathSeparator + ".qxcheck-write-test";
  // Cleared first, so that a reason left over from an earlier call is not reported as this one's.
  errno = 0;
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) {
    std::string reason = errno ? std::strerror(errno) : "refused";
    std::string text = name + " cannot be written (" + reason + "): " + lost +
                       "; give the host's user the right to write there";
    error ? out.Error(text) : out.Warn(text);
    return;
  }
  std::fclose(f);
  std::remove(probe.c_str());
}

void CheckRunFiles(const std::string& folder, const std::string& base, const ConfigReport& report,
                   Findings& out) {
  // Where case counts in file names, "LOG" and "log" are two entries and both need a check;
  // elsewhere the check of LOG covers both.
  const bool native = !FileNamesIgnoreCase();
  CheckWritableFolder(Join(folder, "LOG"), "LOG",
                      "every event's record and message file is lost (the plug-in never "
                      "creates the folder and says nothing)",
                      "create it (mkdir LOG)", true, out);
  if (native && IntValue(report, "WriteToLog") == 1) {
    std::error_code ec;
    std::string log = Join(folder, "log");
    // The link itself is looked at, not its target. A link "log" that leads nowhere therefore
    // counts as present here, and CheckWritableFolder, which follows it, reports it instead.
    if (!fs::exists(fs::symlink_status(log, ec)))
      out.Warn(
          "log is missing: no traffic log and no watchdog alarm line is written; make it a "
          "link to LOG (ln -s LOG log)");
    else
      CheckWritableFolder(log, "log", "no traffic log is written",
                          "make it a link to LOG (ln -s LOG log)", false, out);
  }
  std::string problem;
  std::string bat = base + ".BAT";
  std::string batPath = Join(folder, bat);
  if (!qx::FileExists(batPath.c_str()))
    out.Error(bat +
              " is missing: events arrive, but the installation's batch file is never "
              "started; copy it into the folder (QXPANELLINK.BAT in the package's samples "
              "folder shows the interface)");
  else if (!IsStartable(batPath, &problem))
    out.Error(bat + " cannot be started (" + problem + "): make it executable (chmod +x " + bat +
              ")");
  // Any value but 0 counts as active. With an unread profile the default decides.
  if (IntValue(report, "WatchDogActive") != 0) {
    std::string alarm = Join(folder, "qxarun.cmd");
    if (!qx::FileExists(alarm.c_str()))
      out.Error(
          "qxarun.cmd is missing: a silent panel raises no alarm (the watchdog starts "
          "qxarun.cmd " +
          std::to_string(IntValue(report, "StartAlarm")) + "); copy it into the folder");
    else if (!IsStartable(alarm, &problem))
      out.Error("qxarun.cmd cannot be started (" + problem +
                "): make it executable (chmod +x qxarun.cmd)");
  }
}

void CheckPort(const ConfigReport& report, bool probe, Findings& out) {
  const ConfigValue* port = ValueOf(report, "Port");
  const ConfigValue* mode = ValueOf(report, "Mode");
  // Both are absent when the profile's values were not read, and then there is nothing to check.
  if (!port || !mode) return;
  if (!mode->fromFile)
    out.Warn("Mode is not in the profile: the plug-in uses " + std::string(kDefaultMode) +
             ", but the settings dialog's Ok would write " + kUnopenedMode +
             " (even parity); add Mode=" + kDefaultMode +
             " (or the panel's setting) under [Config]");
  CommMode parsed;
  // Opening the port is the caller's choice and needs a port name and a mode that parses.
  if (!probe || port->value.empty() || !ParseCommMode(mode->value.c_str(), &parsed)) return;
  std::string problem, warning;
  // The warning is looked at whatever the result, so a port that passes can still bring one.
  if (!ProbePort(port->value, mode->value, &problem, &warning)) out.Error(problem);
  if (!warning.empty()) out.Warn(warning);
}

}  // namespace

std::string ModuleBaseForPlugin(const std::string& pluginFile) {
  std::string ini = ProfileNameForPlugin(pluginFile);
  // Cuts the four characters of ".INI": "/opt/x/QXPANELLINK.so" gives "QXPANELLINK".
  return ini.substr(0, ini.size() - 4);
}

ConfigReport CheckInstallation(const InstallCheckOptions& options) {
  const std::string ini = options.moduleBase + ".INI";
  const std::string profile =
      options.folder.empty() || options.folder == "." ? ini : Join(options.folder, ini);
  std::error_code ec;
  fs::file_status folder = fs::status(options.folder.empty() ? "." : options.folder, ec);
  // Without the folder every later check would fail for the same reason, so the report ends with
  // this one error.
  if (!fs::is_directory(folder)) {
    ConfigReport report;
    report.profilePath = Join(options.folder, ini);
    Findings out(report);
    out.Error("the folder " + Shown(options.folder, 260) +
              (fs::exists(folder) ? " is a file, not a folder" : " does not exist") +
              ": give the host's working directory, where " + ini + " and LOG are");
    return report;
  }
  ConfigReport report;
  report.profilePath = Join(options.folder, ini);
  Findings out(report);
  fs::file_status status = fs::status(report.profilePath, ec);
  report.profileExists = fs::exists(status);
  // Stays true for a missing profile, so CheckConfig still runs and reports on that case.
  bool readable = true;
  if (report.profileExists && !fs::is_regular_file(status)) {
    out.Error(ini + " is no file (a folder?): the plug-in runs with port COM2, mode " +
              std::string(kUnopenedMode) +
              " and every integer setting 0; put the profile there instead");
    readable = false;
  } else if (report.profileExists && !std::ifstream(report.profilePath, std::ios::binary)) {
    out.Error(ini + " cannot be read (" + std::strerror(errno) +
              "): give the host's user the right to read and write it");
    readable = false;
  }
  // The files below matter whatever the profile says; where it could not be
  // read they are checked against the defaults.
  if (readable && report.profileExists) readable = CheckProfileText(report.profilePath, ini, out);
  if (readable) {
    ConfigReport values = CheckConfig(profile);
    report.profileOpens = values.profileOpens;
    report.values = std::move(values.values);
    // Appended, so findings about the file's text come before those about its values, followed by
    // the files and the port.
    report.findings.insert(report.findings.end(), values.findings.begin(), values.findings.end());
  }
  // Must come after the values are moved into the report, because IntValue looks there first and
  // would otherwise fall back to the defaults.
  CheckRunFiles(options.folder, options.moduleBase, report, out);
  // Set only from CheckConfig's result, so an unreadable profile skips the port check.
  if (report.profileOpens) CheckPort(report, options.probePort, out);
  return report;
}

}  // namespace qxhost
