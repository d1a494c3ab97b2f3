// qxcheck: checks a host installation of the plug-in before it goes live:
// the profile's values, the profile file itself, LOG, the batch file,
// qxarun.cmd and the serial port with its Mode. The same check as the
// stand-in host's --check-config; the plug-in is not loaded.
//
//   qxcheck                     the current directory
//   qxcheck C:\HOST --plugin QXPANELLINK.DLL
//   qxcheck C:\HOST --plugin D:\PLUGINS\QXPANELLINK.DLL --report C:\RECORD.md
//
// Exit codes: 0 the installation can work; 1 something cannot work; 2 a bad
// command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "qx_version.h"
#include "standin/check/install_check.h"
#include "standin/serial/comm_port.h"
#include "tools/common/command_line.h"
#include "tools/common/console.h"
#include "tools/qxcheck/check_record_file.h"

int main(int argc, char** argv) {
  qxhost::InstallCheckOptions options;
  std::string plugin = "QXPANELLINK";
  std::vector<std::string> ports;
  bool noPort = false, version = false, raw = false;
  qxcheck::RecordRequest record;
  CLI::App app{
      "qxcheck: checks a host installation of the plug-in: every profile value with its source "
      "and meaning, then one line per finding with what to do. Exit 0: it can work; 1: something "
      "cannot work."};
  app.name("qxcheck");
  app.add_option("FOLDER", options.folder,
                 "The host's working directory (default: the current directory)");
  app.add_option("--plugin", plugin,
                 "The plug-in's file name (its profile and batch file are named after it; "
                 "default QXPANELLINK), or its path, which --report reads");
  app.add_option("--port", ports,
                 std::string("Open the device DEVICE for the port NAME, e.g. ") +
                     qxtools::kPlatform.portMapping +
                     ", as the stand-in host's --port (repeatable)")
      ->type_size(1)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_flag("--no-port", noPort, "Leave the serial port alone (e.g. while the host runs)");
  app.add_option("--report", record.file,
                 "Also write a record of the check to FILE (Markdown): date, PC, the plug-in "
                 "file's version and ABI, the result, every finding, the settings");
  app.add_option("--log", record.log, "--report: add qxlog's summary of this day's traffic log");
  app.add_flag("--raw", raw,
               "Print profile texts as their bytes (Windows-1252), not in the console's encoding");
  qxtools::AddVersionFlag(app, version);
  if (int exitCode = qxtools::ParseCommandLine(app, argc, argv); exitCode >= 0) return exitCode;
  if (version) {
    std::printf("qxcheck %s\n", QX_VERSION_TEXT);
    return 0;
  }
  for (const std::string& port : ports) {
    size_t equals = port.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == port.size())
      return qxtools::CommandLineError(
          app, "--port " + port + ": expected NAME=DEVICE, e.g. " + qxtools::kPlatform.portMapping);
    qxhost::MapPortDevice(port.substr(0, equals), port.substr(equals + 1));
  }
  options.moduleBase = qxhost::ModuleBaseForPlugin(plugin);
  options.probePort = !noPort;
  qxhost::ConfigReport report = qxhost::CheckInstallation(options);
  qxtools::PrintText(qxhost::FormatConfigReport(report),
                     raw ? qxtools::TextBytes::Raw : qxtools::TextBytes::Converted);
  if (!record.file.empty()) {
    record.plugin = plugin;
    std::string error;
    if (!qxcheck::WriteCheckRecord(record, options, report, &error)) {
      std::fprintf(stderr, "qxcheck: --report: %s\n", error.c_str());
      return 1;
    }
    std::printf("The record of this check: %s\n", record.file.c_str());
  }
  return report.Errors() ? 1 : 0;
}
