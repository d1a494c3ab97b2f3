// qxcheck --report: gathers what the record holds beyond the check (the
// plug-in file, the traffic log's summary) and writes it.
#pragma once

#include <string>

#include "standin/check/install_check.h"

namespace qxcheck {

struct RecordRequest {
  std::string file;    // where the record goes
  std::string plugin;  // --plugin as given: a path to the plug-in file, or its name
  std::string log;     // a day's traffic log to summarise; "" for none
};

// Writes the record of `report`; false with the reason when the file cannot
// be written.
bool WriteCheckRecord(const RecordRequest& request, const qxhost::InstallCheckOptions& options,
                      const qxhost::ConfigReport& report, std::string* error);

}  // namespace qxcheck
