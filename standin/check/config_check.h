// --check-config of the stand-in host: the plug-in's effective configuration
// read from its profile as DllInit would read it (but without writing
// anything back), each value with where it came from and what it means, and
// findings about values that cannot work.
#pragma once

#include <string>
#include <vector>

namespace qxhost {

struct ConfigValue {
  std::string section;
  std::string key;
  std::string value;  // as the plug-in takes it
  bool fromFile;      // false: the default
  std::string meaning;
};

struct ConfigFinding {
  bool error;  // cannot work (false: a warning, it works but likely not as meant)
  std::string text;
};

struct ConfigReport {
  std::string profilePath;
  bool profileExists = false;
  bool profileOpens = false;
  std::vector<ConfigValue> values;  // Port, Mode, the 45 integer keys, the filters
  std::vector<ConfigFinding> findings;
  int Errors() const;
};

// The profile's name for a plug-in module file: "<base>.INI" of the file
// name without directory and extension ("/opt/x/QXPANELLINK.so" gives
// "QXPANELLINK.INI"), relative to the current directory as the plug-in uses it.
std::string ProfileNameForPlugin(const std::string& pluginFile);

// Reads and checks the profile `profileFile` (relative to the current
// directory, as the plug-in's IniPath). Never writes it.
ConfigReport CheckConfig(const std::string& profileFile);

// The report as text for a person: a table of values, then the findings.
std::string FormatConfigReport(const ConfigReport& report);

}  // namespace qxhost
