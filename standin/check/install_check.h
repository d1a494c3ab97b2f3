// The installation check behind qxcheck and the hosts' --check-config: the
// profile's values (config_check.h) and what makes an installation lose
// events: the folder, the profile file itself (BOM, binary bytes, unknown or
// repeated sections, keys outside any section), LOG (and natively log), the
// batch file, qxarun.cmd, and whether the port opens with Mode.
#pragma once

#include <string>

#include "standin/check/config_check.h"

namespace qxhost {

struct InstallCheckOptions {
  std::string folder = ".";                // the host's working directory
  std::string moduleBase = "QXPANELLINK";  // the plug-in's file name without extension
  bool probePort = true;                   // open the port with Mode (false: leave it alone)
};

// The module's base name of a plug-in file: "/opt/x/QXPANELLINK.so" gives
// "QXPANELLINK".
std::string ModuleBaseForPlugin(const std::string& pluginFile);

// Checks the installation in options.folder. Reads only: nothing is written
// there except a probe file in LOG that is removed at once.
ConfigReport CheckInstallation(const InstallCheckOptions& options);

// --- Platform parts (install_probe_<platform>.cpp) -------------------------

// Opens the port as the host does, with the line settings `mode`; false with
// what is wrong and what to do (missing, busy or held by another program,
// no permission, Mode refused). A port that opens but that another program
// has open too, without holding it (POSIX lets a program share a line),
// gives `warning`.
bool ProbePort(const std::string& port, const std::string& mode, std::string* problem,
               std::string* warning);

// Whether `path` can be started as the installation's batch file or alarm
// command; false with the reason (POSIX: not executable).
bool IsStartable(const std::string& path, std::string* problem);

// True where file names ignore case (Win32: log and LOG are one folder).
bool FileNamesIgnoreCase();

}  // namespace qxhost
