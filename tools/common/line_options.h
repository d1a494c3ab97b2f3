// The command-line options that qxpanel and qxlog --replay share: the panel's
// line (a new pty or a serial device, its mode, a link to the pty), with
// opening that line.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "tools/common/command_line.h"
#include "tools/panel/panel_peer.h"

namespace qxtools {

// The line as the options give it.
struct LineOptions {
  bool pty = false;
  std::string device;
  std::string mode = "96,N,8,1";
  std::string link;  // a symbolic link to make to the pty
};

// The help texts of --pty, --device, --mode and --link, each tool in its words
// (the device's example is the platform's).
struct LineOptionHelp {
  const char* pty;
  const char* device;
  const char* mode;
  const char* link;
};

// Adds --device, --mode (its default shown) and, where the system has ptys,
// --pty (excludes --device) and --link.
void AddLineOptions(CLI::App& app, LineOptions& line, const LineOptionHelp& help);

// How the line is given on this platform, for messages: "--pty or --device
// PATH", "--device COMn".
const char* LineChoice();

// The opened line: the peer, and the link to it; destroying it removes the
// link, then closes the line.
class OpenedLine {
 public:
  // Opens the pty or the device and makes the link when one is asked for.
  // Null with the reason in *error when either fails.
  static std::unique_ptr<OpenedLine> Open(const LineOptions& line, std::string* error);
  ~OpenedLine();
  OpenedLine(const OpenedLine&) = delete;
  OpenedLine& operator=(const OpenedLine&) = delete;

  qxpanel::PanelPeer& peer() { return *peer_; }

 private:
  OpenedLine() = default;
  std::unique_ptr<qxpanel::PanelPeer> peer_;
  std::string link_;  // made, to be removed; empty when none
};

}  // namespace qxtools
