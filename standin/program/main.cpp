// The stand-in host program: qxhost (POSIX) / Viroror.exe (Win32).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "qx_version.h"
#include "standin/check/install_check.h"
#include "standin/program/host_program.h"
#include "standin/program/module_abi.h"
#include "standin/serial/comm_port.h"
#include "tools/common/command_line.h"

namespace {

// "NAME=DEVICE" -> the pair; "" when it is one.
std::string CheckPortMapping(const std::string& text) {
  // Only the first '=' splits, so a device may itself contain one. "COM2=" is refused because 4 +
  // 1 equals its size of 5, and "=COM5" because the name would be empty.
  size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
    return std::string("expected NAME=DEVICE, e.g. ") + qxtools::kPlatform.portMapping;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  using qxhost::kHostProgramName;
  qxhost::HostOptions options;
  std::vector<std::string> ports;

  CLI::App app{std::string(kHostProgramName) +
               ": the stand-in host. Loads the plug-in PLUGIN, works in the current directory, "
               "calls DllInit, serves the pipe through DllLoop, and runs until " +
               qxhost::kEndHelp + " (exit 0)."};
  app.name(kHostProgramName);
  app.add_option("PLUGIN", options.plugin, "The plug-in module file");
  app.add_option("--pipe", options.pipe, "Name of the pipe served (default QXPANELLINK)");
  // Stays 0 when --seconds is not given, which RunUntilEnd takes as no time limit. The option
  // itself refuses zero, so the two cannot be confused.
  int64_t endAfterMs = 0;
  // A bare number counts seconds, as the option's name says.
  qxtools::AddDurationOption(app, "--seconds", endAfterMs,
                             "End after this long (exit 0): N seconds, or e.g. 500ms, 2min", "",
                             {/*bareUnitMs=*/1000, /*allowZero=*/false,
                              /*longestMs=*/1000LL * 1000000000});
  // An option bound to a vector would otherwise go on taking the words after it. Held to one value
  // per use, "--port COM2=COM5 PLUGIN" still leaves PLUGIN to the positional argument, while
  // TakeAll collects the values of repeated uses.
  app.add_option("--port", ports, qxhost::kPortOptionHelp)
      ->check(CheckPortMapping)
      ->type_size(1)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Null on Win32, where the option therefore does not exist.
  if (qxhost::kSystemDirOptionHelp)
    app.add_option("--system-dir", options.systemDir, qxhost::kSystemDirOptionHelp);
  app.add_flag("--timestamps", options.timestamps, "Prefix status lines with the local time");
  app.add_flag("--config", options.config, qxhost::kConfigOptionHelp);
  bool checkConfig = false, version = false;
  app.add_flag("--version", version,
               "Print the version, and the C++ ABI of PLUGIN (read from the file, not loaded)");
  app.add_flag("--check-config", checkConfig,
               "Check the installation in the current directory as qxcheck does (the profile, "
               "PLUGIN's name with .INI, and its values; LOG, the batch file, qxarun.cmd, the "
               "port with Mode; only reads), print the findings and end: exit 1 when something "
               "cannot work, else 0");
  // A negative result means that parsing went well and the program goes on; any other is the exit
  // code to end with.
  if (int exitCode = qxtools::ParseCommandLine(app, argc, argv); exitCode >= 0) return exitCode;
  // Milliseconds to seconds with the fraction kept: 500ms becomes 0.5.
  options.seconds = static_cast<double>(endAfterMs) / 1000;
  if (version) {
    std::printf("%s %s\n", kHostProgramName, QX_VERSION_TEXT);
    std::string plugin = options.plugin.empty() ? qxhost::kDefaultPluginFile : options.plugin;
    // A plug-in named by the user is described even when it cannot be read, so that the reason
    // shows. The default file is mentioned only when it is there and readable.
    if (!options.plugin.empty() || qxhost::ReadModuleAbi(plugin.c_str()).readable) {
      char described[qxhost::kModuleAbiTextSize];
      qxhost::DescribeModuleAbi(plugin.c_str(), described, sizeof described);
      std::printf("plug-in %s\n", described);
    }
    return 0;
  }
  // Checked here and not by the parser, since --version has to work without a PLUGIN.
  if (options.plugin.empty()) return qxtools::CommandLineError(app, "PLUGIN is required");
  // CheckPortMapping has already made sure of an '=' with text on both sides, so `equals` is a
  // valid position: "COM2=COM5" splits at 4 into "COM2" and "COM5".
  for (const std::string& port : ports) {
    size_t equals = port.find('=');
    options.ports.emplace_back(port.substr(0, equals), port.substr(equals + 1));
  }
  // This path ends before RunHost, so it hands over the port mappings itself, and does so before
  // the check starts.
  if (checkConfig) {
    for (const auto& port : options.ports) qxhost::MapPortDevice(port.first, port.second);
    qxhost::InstallCheckOptions check;
    check.moduleBase = qxhost::ModuleBaseForPlugin(options.plugin);
    qxhost::ConfigReport report = qxhost::CheckInstallation(check);
    std::fputs(qxhost::FormatConfigReport(report).c_str(), stdout);
    return report.Errors() ? 1 : 0;
  }
  qxhost::RunHost(options);
}
