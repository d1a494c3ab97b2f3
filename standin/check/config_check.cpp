// --check-config: the profile read through the host's CUserProfile, as the
// plug-in reads it, and checked against what the plug-in can work with.
#include "standin/check/config_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "events/telegram.h"
#include "host/CUserProfile.h"
#include "link/link.h"
#include "platform/platform.h"
#include "plugin/config.h"
#include "qx_version.h"
#include "standin/check/settings_view.h"
#include "standin/files/profile_text.h"
#include "standin/serial/comm_mode.h"

namespace qxhost {

namespace {

// Reads a profile into a ConfigReport and prints that report as text. CheckConfig takes Port and
// Mode first, then passes each key of the integer table through Checker::Int, which stores the
// value in the report and in the checker's own map. The checks of switches, offsets and filters
// look values up in that map, so they must come after the table loop. Keys that nobody reads are
// found by scanning the file's text. Findings keep the order in which the checks raise them.
constexpr int kFilterCount = 9;
constexpr char kMissing[] = "\x01";  // a default no profile text can hold

// The key names of a section, read from the file itself (a line "KEY=..."
// between "[SECTION]" and the next section; ";" and "#" lines are comments).
std::vector<std::string> KeysOf(const std::string& path, const char* section) {
  // Duplicates are kept, and a section that appears twice adds to the same list.
  std::vector<std::string> keys;
  std::istringstream in(ProfileFileText(path));
  std::string line;
  bool inSection = false;
  bool first = true;
  while (std::getline(in, line)) {
    // A UTF-8 byte-order mark is no part of the first line (as the profile
    // service reads it).
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // Names match without regard to case or inner blanks, so "[ config ]" opens Config. A header
    // without "]" ends the current section and opens none.
    if (line[0] == '[') {
      size_t close = line.find(']');
      inSection =
          close != std::string::npos && Lower(Trim(line.substr(1, close - 1))) == Lower(section);
      continue;
    }
    // A line that starts with "=" has no key name and is passed over. "Port = COM1" yields "Port".
    size_t equals = line.find('=');
    if (inSection && equals != std::string::npos && equals > 0)
      keys.push_back(Trim(line.substr(0, equals)));
  }
  return keys;
}

// A key's name for a finding: printable, and not endless.
std::string ShownKey(const std::string& key) {
  std::string out;
  // The cast matters where char is signed: letters above 0x7F would be negative there and turn
  // into dots. A key of 50 characters is shown as its first 32, followed by "... (50 characters)".
  for (char c : key) out += static_cast<unsigned char>(c) < 0x20 ? '.' : c;
  return out.size() > 40 ? out.substr(0, 32) + "... (" + std::to_string(key.size()) + " characters)"
                         : out;
}

// Collects findings and integer values for one report, which it holds by reference and which must
// outlive it. A key has to go through Int before operator[] can return its value.
class Checker {
 public:
  explicit Checker(ConfigReport& report) : report_(report) {}

  void Error(const std::string& text) { report_.findings.push_back({true, text}); }
  void Warn(const std::string& text) { report_.findings.push_back({false, text}); }

  // Reads an integer key as the plug-in does; records its value and source.
  int32_t Int(CUserProfile& profile, const char* section, const char* key, int32_t def,
              const char* meaning) {
    char text[256];
    // The key is read twice: as text, to learn whether it is present and how it is written, then
    // as a number. The marker comes back just when the key is absent.
    profile.ReadProfileString(section, key, kMissing, sizeof text, text);
    bool present = std::strcmp(text, kMissing) != 0;
    long value = def;
    profile.ReadProfileInt(section, key, def, &value);
    int32_t result = static_cast<int32_t>(value);
    std::string shown = std::to_string(result);
    if (present && Trim(text).empty()) {
      // An empty entry counts as present, but gets a note beside its value and no warning.
      shown += " (empty in the file: the default)";
    } else if (present && Trim(text) != std::to_string(result)) {
      // The trimmed text must equal the number's plain decimal form, so "007" is warned about even
      // when it is read as 7.
      Warn(std::string(key) + "=" + text + " is read as " + std::to_string(result));
    }
    report_.values.push_back({section, key, shown, present, meaning});
    // The map is keyed by name without section, so a name used in two sections would keep the
    // later value.
    values_[key] = result;
    return result;
  }

  // A name that was never read gives 0, just like a switch that is off, so a misspelt key here
  // goes unnoticed.
  int32_t operator[](const char* key) const {
    auto it = values_.find(key);
    return it == values_.end() ? 0 : it->second;
  }

 private:
  ConfigReport& report_;
  std::map<std::string, int32_t> values_;
};

// Port and Mode are texts and not part of the integer table, so they are read, cut to their field
// sizes and recorded here.
void CheckPortAndMode(CUserProfile& profile, ConfigReport& report, Checker& check) {
  char port[256], mode[256];
  profile.ReadProfileString("Config", "Port", kMissing, sizeof port, port);
  profile.ReadProfileString("Config", "Mode", kMissing, sizeof mode, mode);
  bool portInFile = std::strcmp(port, kMissing) != 0;
  bool modeInFile = std::strcmp(mode, kMissing) != 0;
  // A missing key takes the default COM2, but an empty entry stays empty and leads to the error
  // below.
  std::string portValue = portInFile ? port : kDefaultPort;
  std::string modeValue = modeInFile ? mode : kDefaultMode;
  // The limit comes from the field itself, less its terminator: the ten characters COM1234567
  // become COM123456.
  if (portValue.size() > sizeof(PluginConfig{}.Port) - 1) {
    check.Warn("Port=" + ShownKey(portValue) +
               " is cut to its first 9 characters: " + portValue.substr(0, 9));
    portValue = portValue.substr(0, 9);
  }
  if (portValue.empty()) check.Error("Port is empty: no serial port can be opened");
  // Cut before it is parsed, so that the check judges the text that fits the plug-in's field.
  if (modeValue.size() > sizeof(PluginConfig{}.Mode) - 1) modeValue = modeValue.substr(0, 63);
  CommMode parsed;
  if (!ParseCommMode(modeValue.c_str(), &parsed))
    check.Error("Mode=" + modeValue +
                " is not a line mode \"baud/100,parity,data bits,stop bits\" (e.g. 96,N,8,1): the "
                "port does not open");
  report.values.push_back({"Config", "Port", portValue, portInFile,
                           "serial port handed to the host's port (at most 9 characters)"});
  report.values.push_back(
      {"Config", "Mode", modeValue, modeInFile, "line settings: baud/100,parity,data,stop bits"});
}

// Text fields of layout 1 and the address of layout 2 against the telegram.
void CheckOffsets(Checker& check) {
  // Just the layout in use is checked, so leftover positions of the other one raise nothing.
  if (check["ProtocolTyp"] == 1) {
    for (int i = 1; i <= 3; ++i) {
      std::string n = std::to_string(i);
      std::string posKey = "Pos" + n, lenKey = "Len" + n;
      int32_t pos = check[posKey.c_str()], len = check[lenKey.c_str()];
      std::string field = posKey + "=" + std::to_string(pos);
      // The first three cases make the text unusable and exclude each other. The warnings in the
      // last branch are independent, so one field can raise several.
      if (len <= 0) {
        check.Error(lenKey + "=" + std::to_string(len) + ": text " + n + " is always empty");
      } else if (pos < 0) {
        check.Error(field + " lies before the telegram's start");
      } else if (pos >= kLongestFrame) {
        check.Error(field + " lies beyond the longest frame (258 bytes, offsets 0-257): text " + n +
                    " is always empty");
      } else {
        // The sum is taken in 64 bits, since two large 32-bit values could overflow. With a frame
        // of 258 bytes, Pos1=250 and Len1=20 reach offset 270, and at most 8 characters can
        // arrive.
        if (int64_t{pos} + len > kLongestFrame)
          check.Warn(posKey + "+" + lenKey + " reaches offset " +
                     std::to_string(int64_t{pos} + len) + ", beyond the longest frame: at most " +
                     std::to_string(kLongestFrame - pos) + " characters of text " + n +
                     " can arrive");
        if (pos < kEventHeaderEnd) check.Warn(field + " overlaps the event header (offsets 0-12)");
        if (len > kTextCapacity)
          check.Warn(lenKey + "=" + std::to_string(len) + ": the text is cut to 127 characters");
      }
    }
  }
  if (check["ProtocolTyp"] == 2) {
    int32_t posM = check["PosM"];
    std::string field = "PosM=" + std::to_string(posM);
    if (posM < 0) {
      // The address takes six bytes, so 252 is the last position that fits a frame of 258 bytes,
      // and 253 is an error.
      check.Error(field + " lies before the telegram's start");
    } else if (int64_t{posM} + kAddressSize > kLongestFrame) {
      check.Error(field +
                  ": the six address bytes lie beyond the longest frame (offsets 0-257); "
                  "every address reads 0/0");
    } else if (posM < kEventHeaderEnd) {
      check.Warn(field + " overlaps the event header (offsets 0-12)");
    } else if (posM + kAddressSize > kSectionFlagsOffset) {
      // With the flags at 56, position 50 ends just before them and 51 already overlaps. Positions
      // 13 to 50 therefore raise no finding.
      check.Warn(field + ": the address overlaps the section flags (56) and sections (from 58)");
    }
  }
}

// Judges values that Checker::Int has already stored, so the table must have been read before.
void CheckSwitches(Checker& check) {
  int32_t type = check["ProtocolTyp"];
  if (type != 1 && type != 2)
    check.Error("ProtocolTyp=" + std::to_string(type) +
                " is neither 1 nor 2: no event text is decoded, every alarm number is 0");
  int32_t digits = check["LengthMeldungsNummerToAdd"];
  if (digits != 0 && digits != 3 && digits != 4)
    check.Error("LengthMeldungsNummerToAdd=" + std::to_string(digits) +
                " must be 0, 3 or 4 (the group written with 3 or 4 digits)");
  if (check["EnqIntervalSec"] <= 0)
    check.Error("EnqIntervalSec=" + std::to_string(check["EnqIntervalSec"]) +
                ": the plug-in polls with ENQ on every pass of its receiver, many times a second");
  // These two take effect at exactly 1, unlike WatchDogActive, where any value but 0 counts as on.
  for (const char* key : {"SendInit", "UseMGrpAsAlarmKey"}) {
    int32_t value = check[key];
    if (value != 0 && value != 1)
      check.Warn(std::string(key) + "=" + std::to_string(value) +
                 ": only 1 switches it on; this counts as off");
  }
  if (check["IgnoreAlarm"])
    check.Warn("IgnoreAlarm=" + std::to_string(check["IgnoreAlarm"]) +
               ": alarm events (class 01, qualifier 00) are dropped");
  // The watchdog's other settings are judged just when it runs. A negative limit is an error, 0 is
  // a warning, and a positive one passes.
  if (check["WatchDogActive"]) {
    int32_t timeout = check["Timeout"];
    int32_t limit = WatchdogLimitSeconds(timeout);
    if (limit < 0)
      check.Error("Timeout=" + std::to_string(timeout) +
                  ": the watchdog raises its alarm whatever the panel does");
    if (limit == 0)
      check.Warn("Timeout=0: a limit of " + std::to_string(limit) +
                 " s, the watchdog raises its alarm at once and again "
                 "after every hold-back, whatever the panel does (Timeout counts 2 minutes)");
    if (check["SleepAfterAlarm"] < 0)
      check.Warn("SleepAfterAlarm=" + std::to_string(check["SleepAfterAlarm"]) +
                 " is taken as 0: an alarm every second while the panel is silent");
  } else if (check["EnqIntervalSec"] > 0) {
    // Given just for a positive interval, as zero or less has already raised an error above.
    check.Warn(
        "WatchDogActive=0: no watchdog, and no ENQ polls either (the watchdog's clock "
        "drives them)");
  }
}

// One filter's keys as the plug-in reads them (From, To, Offset); those the
// profile holds go into the report's values.
struct FilterKeys {
  long from = 0, to = 0, offset = 0;
  bool present[3] = {};
};

// Reads the three keys of filter i in a loop; values[k] points at the field that belongs to
// suffix[k]. A missing key leaves its value at 0 and its present flag false, and is not recorded
// in the report.
FilterKeys ReadFilter(CUserProfile& profile, int i, ConfigReport& report) {
  FilterKeys f;
  const char* suffix[3] = {"_From", "_To", "_Offset"};
  long* values[3] = {&f.from, &f.to, &f.offset};
  for (int k = 0; k < 3; ++k) {
    std::string key = "Filter" + std::to_string(i) + suffix[k];
    char text[64];
    profile.ReadProfileString("MelderFilter", key.c_str(), kMissing, sizeof text, text);
    f.present[k] = std::strcmp(text, kMissing) != 0;
    profile.ReadProfileInt("MelderFilter", key.c_str(), 0, values[k]);
    if (f.present[k])
      report.values.push_back({"MelderFilter", key, std::to_string(*values[k]), true,
                               k == 0   ? "first group of the range"
                               : k == 1 ? "last group of the range"
                                        : "added to the alarm number"});
  }
  return f;
}

// The filters' ranges: the list ends at the first From that is 0, each range
// holds a group, ranges that overlap. True when any filter key is set.
bool CheckFilterRanges(CUserProfile& profile, ConfigReport& report, Checker& check) {
  struct Range {
    int n;
    long from, to;
  };
  // Holds the ranges accepted so far, so each new one is compared with its predecessors and each
  // pair is looked at once.
  std::vector<Range> active;
  int end = 0;  // the number whose From ends the list
  bool anyFilter = false;
  for (int i = 1; i <= kFilterCount; ++i) {
    std::string n = std::to_string(i);
    FilterKeys f = ReadFilter(profile, i, report);
    // Presence counts and not the value: Filter1_From=0 also means that the section is in use.
    anyFilter = anyFilter || f.present[0] || f.present[1] || f.present[2];
    // Reading goes on after the end of the list, so that stranded filters are found. With
    // Filter1_From=10, no Filter2 and Filter3_From=30, the list ends at 2 and Filter3 is an error.
    if (end) {
      if (f.from != 0)
        check.Error("Filter" + n + " is never read: the list ends at Filter" + std::to_string(end) +
                    "_From (missing or 0)");
      continue;
    }
    if (f.from == 0) {
      end = i;
      continue;
    }
    // A missing To reads as 0. The separate test for it also catches a negative From, which 0
    // would not be below.
    if (!f.present[1] || f.to < f.from)
      check.Error("Filter" + n + ": To " + std::to_string(f.to) + " is below From " +
                  std::to_string(f.from) + ", the range holds no group");
    if (!f.present[2]) check.Warn("Filter" + n + "_Offset is missing: the range adds 0");
    // Two ranges share a group when the larger From is not above the smaller To. 1-10 and 10-20
    // share 10; 1-9 and 10-20 share nothing. A range whose To is below its From overlaps none.
    for (const Range& r : active)
      if (std::max(r.from, f.from) <= std::min(r.to, f.to))
        check.Warn("Filter" + n + " (" + std::to_string(f.from) + "-" + std::to_string(f.to) +
                   ") overlaps Filter" + std::to_string(r.n) + " (" + std::to_string(r.from) + "-" +
                   std::to_string(r.to) + "): the first range that holds a group wins");
    active.push_back({i, f.from, f.to});
  }
  return anyFilter;
}

// [MelderFilter] keys that are no filter's.
void CheckUnknownFilterKeys(const std::string& path, Checker& check) {
  int unknown = 0;
  for (const std::string& key : KeysOf(path, "MelderFilter")) {
    bool known = false;
    for (int i = 1; i <= kFilterCount && !known; ++i)
      for (const char* suffix : {"_From", "_To", "_Offset"})
        known = known || Lower(key) == Lower("Filter" + std::to_string(i) + suffix);
    // The count rises for unknown keys alone, since a known key stops the condition first. Eight
    // unknown keys give five warnings and the line "... and 3 more".
    if (!known && ++unknown <= 5)
      check.Warn("[MelderFilter] " + ShownKey(key) +
                 " is not read (filters are Filter1 to Filter9)");
  }
  if (unknown > 5)
    check.Warn("... and " + std::to_string(unknown - 5) + " more [MelderFilter] keys not read");
}

void CheckFilters(CUserProfile& profile, const std::string& path, ConfigReport& report,
                  Checker& check) {
  // The ranges are checked even while the filters are switched off, so their values and mistakes
  // still show in the report.
  bool anyFilter = CheckFilterRanges(profile, report, check);
  CheckUnknownFilterKeys(path, check);
  if (anyFilter && !check["UseMelderLineFilter"])
    check.Warn("[MelderFilter] is set, but UseMelderLineFilter=0: the filters are not used");
  if (check["UseMelderLineFilter"] && check["ProtocolTyp"] != 2)
    check.Warn("UseMelderLineFilter is on, but only layout 2 (ProtocolTyp=2) uses the filters");
}

void CheckUnknownKeys(const std::string& path, Checker& check) {
  constexpr int kShown = 5;  // beyond this, one line counts the rest
  int unknown = 0;
  for (const char* section : {"Config", "Offset", "WatchDog"}) {
    for (const std::string& key : KeysOf(path, section)) {
      // Port and Mode are missing from the integer table, so they have to be named here.
      bool known = Lower(key) == "port" || Lower(key) == "mode";
      const char* home = nullptr;  // the section a key of another section belongs in
      for (const ConfigKey& k : kConfigKeys) {
        // The whole table is searched, so a key that exists under another section is recognised:
        // Timeout under [Config] leads to the advice to move it under [WatchDog].
        if (Lower(k.key) != Lower(key)) continue;
        if (Lower(k.section) == Lower(section))
          known = true;
        else
          home = k.section;
      }
      // Counting continues beyond kShown while the warnings stop, which gives the closing line its
      // number.
      if (known || ++unknown > kShown) continue;
      if (home)
        check.Warn("[" + std::string(section) + "] " + key + " is no setting of this section " +
                   "(ignored): move it under [" + home + "]");
      else
        check.Warn("[" + std::string(section) + "] " + ShownKey(key) + " is no setting (ignored)");
    }
  }
  if (unknown > kShown)
    check.Warn("... and " + std::to_string(unknown - kShown) +
               " more keys that are no setting (ignored)");
}

}  // namespace

int ConfigReport::Errors() const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                        [](const ConfigFinding& f) { return f.error; }));
}

// Takes the name after the last slash of either kind and replaces its last extension:
// "bin/QXPANELLINK.dll" gives "QXPANELLINK.INI". A dot in first place is no extension, so such a
// name is kept whole.
std::string ProfileNameForPlugin(const std::string& pluginFile) {
  size_t slash = pluginFile.find_last_of("/\\");
  std::string name = slash == std::string::npos ? pluginFile : pluginFile.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name + ".INI";
}

ConfigReport CheckConfig(const std::string& profileFile) {
  ConfigReport report;
  // A bare name gets "." and the separator in front for the existence test, the key scan and the
  // report, while CUserProfile receives the name as given.
  bool bare = profileFile.find_first_of("/\\") == std::string::npos;
  report.profilePath = bare ? std::string(".") + qx::kPathSeparator + profileFile : profileFile;
  report.profileExists = qx::FileExists(report.profilePath.c_str());
  Checker check(report);
  CUserProfile profile(profileFile.c_str(), 0);
  report.profileOpens = profile.OpenProfile() != 0;
  // Nothing has been read yet, so the report leaves with no values. The formatters test for that
  // and skip their settings parts.
  if (!report.profileOpens) {
    check.Error(
        "the profile cannot be opened: the plug-in runs with port COM2, mode 96,E,8,1 and "
        "every integer setting 0 (no watchdog, no decoded texts)");
    return report;
  }
  if (!report.profileExists)
    check.Warn(
        "there is no profile yet: the defaults below apply (the plug-in writes them into a "
        "new profile at its first start)");
  // Port and Mode come before the table, so they head the list of values in the report.
  CheckPortAndMode(profile, report, check);
  for (const ConfigKey& key : kConfigKeys)
    check.Int(profile, key.section, key.key, key.defaultValue, key.meaning);
  CheckSwitches(check);
  CheckOffsets(check);
  // The remaining two checks also scan the file's text, so they take the path as shown in the
  // report.
  CheckFilters(profile, report.profilePath, report, check);
  CheckUnknownKeys(report.profilePath, check);
  profile.CloseProfile();
  return report;
}

std::string FormatConfigReport(const ConfigReport& report) {
  std::string out = "Checked with QX Panel Link " QX_VERSION_TEXT "\n";
  out += "Profile " + report.profilePath + (report.profileExists ? "" : " (missing)") + "\n";
  if (!report.values.empty()) out += DeliveryLine(ViewSettings(report, "")) + "\n";
  std::string section;
  char line[512];
  for (const ConfigValue& v : report.values) {
    // A heading is printed whenever the section changes, so values of one section must lie next to
    // each other or the heading would repeat.
    if (v.section != section) {
      section = v.section;
      out += "[" + section + "]\n";
    }
    std::snprintf(line, sizeof line, "  %-27s %-10s %-8s %s\n", v.key.c_str(), v.value.c_str(),
                  v.fromFile ? "file" : "default", v.meaning.c_str());
    out += line;
  }
  // Errors alone decide the verdict in the last line: one error and two warnings give "1 error, 2
  // warnings" and the negative text.
  int errors = report.Errors();
  int warnings = static_cast<int>(report.findings.size()) - errors;
  if (!report.findings.empty()) out += "\n";
  for (const ConfigFinding& f : report.findings)
    out += std::string(f.error ? "error:   " : "warning: ") + f.text + "\n";
  std::snprintf(line, sizeof line, "\n%d error%s, %d warning%s: %s\n", errors,
                errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s",
                errors ? "the plug-in cannot work with this installation as it is"
                       : "the plug-in can work with this installation");
  out += line;
  return out;
}

}  // namespace qxhost
