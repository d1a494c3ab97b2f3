// Writes the reference of the profile's keys (Markdown) from the plug-in's
// own key table, the one the loader and --check-config read: key, default
// and meaning come from there, the accepted values from the table below.
// Fails when the two tables do not name the same keys, so the reference
// cannot fall behind the plug-in.
//
//   qx_profile_keys OUTPUT.md
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/config.h"

namespace {

constexpr char kAnyNumber[] = "-2147483648 to 2147483647; sums saturate at the ends";
constexpr char kSwitch[] = "0 off, any other value on";
// Differs from kSwitch for values such as 2 or -1, which turn a kSwitch key on but leave one of
// these off.
constexpr char kOnlyOne[] = "1 on, any other value off";

// One row of the hand-kept table: the key's name and the text that goes unchanged into the Values
// column.
struct Range {
  const char* key;
  const char* values;
};

// Rows are found by name, so their order is free and the reference follows the order of
// kConfigKeys. Names must match exactly, case included. A name listed twice passes the checks in
// main, and its first row is used.
const Range kRanges[] = {
    {"DefaultAlarmKey", kAnyNumber},
    {"UseMGrpAsAlarmKey", kOnlyOne},
    {"AddOffset", kAnyNumber},
    {"WriteMsgToIni", kSwitch},
    {"WriteToLog", kSwitch},
    {"WriteDebugToLog", kSwitch},
    {"EnqIntervalSec",
     "1 and more (seconds; the polls need WatchDogActive on); 0 or less polls on every pass "
     "of the receiver"},
    {"SendInit", "1: the initialisation frame; any other value: one ENQ"},
    {"Write2ndMsgToIni", kSwitch},
    {"Pos1", "0 to 1024 (bounded to the receive buffer); a frame holds offsets 0-257"},
    {"Len1", "0 to 1024 - Pos1; the text keeps at most 127 characters"},
    {"Pos2", "0 to 1024 (bounded to the receive buffer); a frame holds offsets 0-257"},
    {"Len2", "0 to 1024 - Pos2; the text keeps at most 127 characters"},
    {"Pos3", "0 to 1024 (bounded to the receive buffer); a frame holds offsets 0-257"},
    {"Len3", "0 to 1024 - Pos3; the text keeps at most 127 characters"},
    {"Pos4", "any number (not used)"},
    {"Len4", "any number (not used)"},
    {"PosM",
     "0 to 1018 (bounded so all six bytes lie in the receive buffer); a frame holds "
     "offsets 0-257"},
    {"ProtocolTyp", "1 or 2; any other value decodes no texts (every alarm number 0)"},
    {"IgnoreRuhe", kSwitch},
    {"IgnoreAlarm", kSwitch},
    {"IgnoreMeldung", kSwitch},
    {"IgnoreVoralarm", kSwitch},
    {"IgnoreStoerung", kSwitch},
    {"IgnoreVoralarmOrganisation", kSwitch},
    {"IgnoreInspektion", kSwitch},
    {"IgnoreWartung", kSwitch},
    {"IgnoreRevision", kSwitch},
    {"LengthMeldungsNummerToAdd", "0, 3 or 4; any other value writes the group as it is"},
    {"ShowMessage4InDisplay", kSwitch},
    {"UseMelderLineFilter", kSwitch},
    {"AddOffsetForEventType", kSwitch},
    {"AddForRuhe", kAnyNumber},
    {"AddForAlarm", kAnyNumber},
    {"AddForMeldung", kAnyNumber},
    {"AddForVoralarm", kAnyNumber},
    {"AddForStoerung", kAnyNumber},
    {"AddForOrganisation", kAnyNumber},
    {"AddForInspektion", kAnyNumber},
    {"AddForWartung", kAnyNumber},
    {"AddForRevision", kAnyNumber},
    {"WatchDogActive", kSwitch},
    {"StartAlarm", kAnyNumber},
    {"Timeout",
     "0 and more (x 120 s); 0 raises the alarm at once, below 0 whatever the panel does"},
    {"SleepAfterAlarm", "0 and more (minutes); below 0 counts as 0"},
};

// Returns null for a key without a row. main tests each key for that before it builds a table row,
// because a std::string must not be made from a null pointer.
const char* RangeOf(const char* key) {
  for (const Range& range : kRanges)
    if (std::strcmp(range.key, key) == 0) return range.values;
  return nullptr;
}

// The check in the other direction: it finds rows of kRanges whose key was renamed in or removed
// from the plug-in's table.
bool InKeyTable(const char* key) {
  for (const ConfigKey& entry : kConfigKeys)
    if (std::strcmp(entry.key, key) == 0) return true;
  return false;
}

// Cells are joined as they are, without escaping, so a text with a "|" or a line break in it would
// split the Markdown row.
void Row(std::string& out, const std::string& key, const std::string& def,
         const std::string& values, const std::string& meaning) {
  out += "| " + key + " | " + def + " | " + values + " | " + meaning + " |\n";
}

// The leading line break leaves a blank line after the text or table before it. The column titles
// must keep the order in which Row writes its cells.
void Header(std::string& out, const char* section) {
  out += std::string("\n## [") + section + "]\n\n";
  out += "| Key | Default | Values | Meaning |\n|---|---|---|---|\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means a wrong call; 1 means that the tables differ or the file could not be
  // written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: qx_profile_keys OUTPUT.md\n");
    return 2;
  }
  // Mismatches are counted rather than ending the run at the first, so one build shows every key
  // to correct, in both directions.
  int problems = 0;
  for (const ConfigKey& entry : kConfigKeys) {
    if (!RangeOf(entry.key)) {
      std::fprintf(stderr, "qx_profile_keys: key %s has no entry in the table of values\n",
                   entry.key);
      ++problems;
    }
  }
  for (const Range& range : kRanges) {
    if (!InKeyTable(range.key)) {
      std::fprintf(stderr, "qx_profile_keys: %s is not a key of the plug-in\n", range.key);
      ++problems;
    }
  }
  // Leaves before the output is opened, so a mismatch keeps an existing reference as it was. Past
  // this point RangeOf finds a text for each key of the table.
  if (problems) return 1;

  std::string out =
      "# QXPANELLINK.INI: every key\n\n"
      "Generated from the plug-in's key table at build time. The profile is read once when\n"
      "the host starts; a change takes effect at the next start. Every integer key is\n"
      "written back at each start, so after the first start the file lists all of them.\n"
      "`tools\\qxcheck.exe C:\\HOST` (`qxcheck` on Linux; the same check as the stand-in\n"
      "host's `--check-config`) prints the values in effect and what cannot work.\n";
  const char* section = "";
  for (const ConfigKey& entry : kConfigKeys) {
    // A new heading starts when the section differs from the previous row's. Rows of one section
    // that were not adjacent in kConfigKeys would give it two headings.
    if (std::strcmp(section, entry.section) != 0) {
      section = entry.section;
      Header(out, section);
      // Port and Mode are not in the integer table, so their rows are written here, first in their
      // section, and neither check above covers them.
      if (std::strcmp(section, "Config") == 0) {
        Row(out, "Port", kDefaultPort, "at most 9 characters (longer: cut)",
            "serial port handed to the host's port; not written back");
        Row(out, "Mode", kDefaultMode,
            "baud/100,parity,data bits,stop bits: parity N, E, O, M or S, data bits 5-8, stop "
            "bits 1, 1.5 or 2; at most 63 characters",
            std::string("line settings; not written back; without a readable profile ") +
                kUnopenedMode);
      }
    }
    Row(out, entry.key, std::to_string(entry.defaultValue), RangeOf(entry.key), entry.meaning);
  }
  Header(out, "MelderFilter");
  // Three rows stand for all the numbered filter keys. These keys are in neither table, so a
  // change to how the filter reads them must be carried over here by hand.
  for (const char* suffix : {"From", "To", "Offset"}) {
    std::string meaning = std::strcmp(suffix, "From") == 0 ? "first group of the range"
                          : std::strcmp(suffix, "To") == 0
                              ? "last group of the range"
                              : "added to the alarm number of a group in the range";
    Row(out, std::string("Filter<n>_") + suffix + " (n = 1-9)", "none", kAnyNumber, meaning);
  }
  // The line break at the start ends the table; without the blank line Markdown would take this
  // text as one more row.
  out +=
      "\nRead on every layout-2 event with `UseMelderLineFilter` on, never written back. The\n"
      "list starts at Filter1 and ends at the first Filter<n>_From that is missing or 0; the\n"
      "first range that holds the group wins.\n";

  // Binary mode keeps the line ends as "\n" on Windows too, so the output has the same bytes on
  // either platform.
  std::FILE* file = std::fopen(argv[1], "wb");
  // The order matters: nothing is written without an open file, and the element size of 1 makes
  // fwrite return bytes, comparable with out.size(). fclose is tested as well because buffered
  // data may reach the disk only then, so a full disk can show up this late.
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "qx_profile_keys: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
