// The command-line options shared by qxpanel and qxlog, and opening the line.
#include "tools/common/line_options.h"

namespace qxtools {

// The parser keeps a reference to version and fills it while parsing, so the variable must live
// until then.
void AddVersionFlag(CLI::App& app, bool& version) {
  app.add_flag("--version", version, "Print the version and end");
  app.allow_windows_style_options(false);
}

void AddLineOptions(CLI::App& app, LineOptions& line, const LineOptionHelp& help) {
  auto* ptyOption = app.add_flag("--pty", line.pty, help.pty);
  // Needs the pointer of --pty, which is why that flag is added first.
  app.add_option("--device", line.device, help.device)->excludes(ptyOption);
  app.add_option("--mode", line.mode, help.mode)->capture_default_str();
  app.add_option("--link", line.link, help.link);
}

std::unique_ptr<OpenedLine> OpenedLine::Open(const LineOptions& line, std::string* error) {
  std::unique_ptr<OpenedLine> opened(new OpenedLine);
  opened->peer_ = line.pty ? qxpanel::PanelPeer::OpenPty(error)
                           : qxpanel::PanelPeer::OpenDevice(line.device, line.mode, error);
  if (!opened->peer_) return nullptr;
  if (!line.link.empty()) {
    // On failure the return destroys opened, which closes the line; link_ is still empty, so no
    // link is removed.
    if (!qxpanel::MakeDeviceLink(opened->peer_->DevicePath(), line.link, error)) return nullptr;
    opened->link_ = line.link;
  }
  return opened;
}

// This body runs before peer_ is destroyed, so the link goes while its target is still open.
OpenedLine::~OpenedLine() {
  if (!link_.empty()) qxpanel::RemoveDeviceLink(link_);
}

}  // namespace qxtools
