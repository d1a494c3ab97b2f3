// Keeps a test's changes to the plug-in's configuration and paths to itself:
// saves g_config and g_paths when built, puts them back when destroyed, also
// when an assertion ends the test early.
#pragma once

#include "plugin/config.h"
#include "plugin/paths.h"

namespace qxtest {

class SavedPluginGlobals {
 public:
  SavedPluginGlobals() : config_(g_config), paths_(g_paths) {}
  ~SavedPluginGlobals() {
    g_config = config_;
    g_paths = paths_;
  }
  SavedPluginGlobals(const SavedPluginGlobals&) = delete;
  SavedPluginGlobals& operator=(const SavedPluginGlobals&) = delete;

 private:
  PluginConfig config_;
  PluginPaths paths_;
};

}  // namespace qxtest
