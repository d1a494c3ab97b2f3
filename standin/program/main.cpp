// The stand-in host program: qxhost (POSIX) / Viroror.exe (Win32).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qx_version.h"
#include "standin/check/install_check.h"
#include "standin/program/host_program.h"
#include "standin/program/module_abi.h"
#include "standin/serial/comm_port.h"

namespace {

// "NAME=DEVICE" -> the pair; "" when it is one.
std::string CheckPortMapping(const std::string& text) {
  size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
    return "expected NAME=DEVICE, e.g. COM2=/dev/pts/3";
  return "";
}

std::string CheckSeconds(const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end || !(value > 0) || value > 1e9)
    return "give a number of seconds above 0, e.g. 30 (\"" + text + "\" is none)";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  using qxhost::kHostProgramName;
  qxhost::HostOptions options;
  std::vector<std::string> ports;

  CLI::App app{std::string(kHostProgramName) +
               ": the stand-in host. Loads the plug-in PLUGIN, works in the current directory, "
               "calls DllInit, serves the pipe through DllLoop, and runs until SIGINT, SIGTERM "
               "or Ctrl+C (exit 0)."};
  app.name(kHostProgramName);
  // A path such as /home/host is an argument, not a Windows-style option.
  app.allow_windows_style_options(false);
  app.add_option("PLUGIN", options.plugin, "The plug-in module file");
  app.add_option("--pipe", options.pipe, "Name of the pipe served (default QXPANELLINK)");
  app.add_option("--seconds", options.seconds, "End after N seconds (exit 0)")->check(CheckSeconds);
  app.add_option("--port", ports,
                 "Open the device DEVICE for the port NAME, e.g. COM2=/dev/pts/3 (repeatable). "
                 "POSIX: without one, COMn is /dev/ttyS<n-1>. Win32: DEVICE is a port name")
      ->check(CheckPortMapping)
      ->type_size(1)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--system-dir", options.systemDir,
                 "POSIX: where profiles with a bare file name go (default: the current "
                 "directory). Win32: ignored, the system decides");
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "%s: %s\nUsage: %s [options] PLUGIN (--help lists the options)\n",
                 kHostProgramName, error.what(), kHostProgramName);
    return 2;
  }
  if (version) {
    std::printf("%s %s\n", kHostProgramName, QX_VERSION_TEXT);
    std::string plugin = options.plugin.empty() ? qxhost::kDefaultPluginFile : options.plugin;
    if (!options.plugin.empty() || qxhost::ReadModuleAbi(plugin.c_str()).readable) {
      char described[qxhost::kModuleAbiTextSize];
      qxhost::DescribeModuleAbi(plugin.c_str(), described, sizeof described);
      std::printf("plug-in %s\n", described);
    }
    return 0;
  }
  if (options.plugin.empty()) {
    std::fprintf(stderr,
                 "%s: PLUGIN is required\nUsage: %s [options] PLUGIN (--help lists the options)\n",
                 kHostProgramName, kHostProgramName);
    return 2;
  }
  for (const std::string& port : ports) {
    size_t equals = port.find('=');
    options.ports.emplace_back(port.substr(0, equals), port.substr(equals + 1));
  }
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
