// The settings dialog on a terminal (qxhost --config): calls the plug-in's
// DllConfig with a host window, shows the fields of the dialog that came up
// as "label value" lines, takes a new value per field from `in` (an empty
// line keeps it), then asks which button to press and presses it through the
// same window objects.
#pragma once

#include <iosfwd>

#include "standin/program/host_program.h"

namespace qxhost {

// 0 once a button was pressed; 1 when there is no DllConfig or no dialog
// came up (e.g. the profile cannot be used).
int RunTerminalConfig(DllConfigFn config, std::istream& in, std::ostream& out);

}  // namespace qxhost
