// qxcheck --report: the record of a commissioning an integrator files, in
// Markdown (UTF-8): when and on which PC, the plug-in file's version and
// C++ ABI, the result and every finding, the settings in one view, the
// traffic log's summary where one was given, and every profile value.
#pragma once

#include <cstdint>
#include <string>

#include "standin/check/config_check.h"

namespace qxhost {

struct CheckRecordInputs {
  std::string folder;        // the working directory checked
  std::string moduleBase;    // "QXPANELLINK"
  std::string pluginFile;    // the plug-in file read; "" when none was found
  std::string pluginSought;  // where it was looked for, when none was found
  std::string checkedWith;   // "qxcheck 1.0.0"
  std::string logFile;       // the day's traffic log; "" when none was given
  std::string logSummary;    // its summary as qxlog prints it, or why there is none
};

// The record for `report` at the local time of `epochSeconds`.
std::string FormatCheckRecord(const ConfigReport& report, const CheckRecordInputs& inputs,
                              int64_t epochSeconds);

// The PC's name (check_record_<platform>.cpp); "" when the system gives none.
std::string ComputerName();

}  // namespace qxhost
