// What the plug-in's benchmarks share.
#include "bench/plugin_fixture.h"

#include <cstdio>

#include "platform/clock.h"
#include "plugin/config.h"
#include "plugin/paths.h"

namespace qxbench {

// Clears *info first, so a caller that reads it finds nothing left from an earlier start. info
// must not be null.
int NoBatch(const char*, int, int, qx::ProcessInfo* info) {
  *info = qx::ProcessInfo{};
  return 0;
}

void DefaultConfig() {
  // Wipes what an earlier benchmark set, including fields that no row of the key table covers.
  std::memset(&g_config, 0, sizeof g_config);
  // Each row carries a pointer to its member of g_config, so a key added to the table gets its
  // default here without a change.
  for (const ConfigKey& k : kConfigKeys) g_config.*k.field = k.defaultValue;
  std::snprintf(g_config.Port, sizeof g_config.Port, "%s", kDefaultPort);
  std::snprintf(g_config.Mode, sizeof g_config.Mode, "%s", kDefaultMode);
  BuildPluginPaths("QXPANELLINK.DLL", qx::LocalNow(), g_paths);
}

std::string Profile(int filters) {
  std::string text;
  const char* section = "";
  for (const ConfigKey& k : kConfigKeys) {
    // A heading is written when the section name changes from one row to the next, so the rows of
    // a section must stay together in kConfigKeys.
    if (std::strcmp(section, k.section) != 0) {
      section = k.section;
      text += std::string("[") + section + "]\n";
      // Port and Mode are texts and have no row in the integer table, so they are written by hand.
      if (std::strcmp(section, "Config") == 0) text += "Port=COM2\nMode=96,N,8,1\n";
    }
    text += std::string(k.key) + "=" + std::to_string(k.defaultValue) + "\n";
  }
  text += "[MelderFilter]\n";
  // With i = 2: Filter2_From=200, Filter2_To=299, Filter2_Offset=20. With filters = 0 the section
  // keeps only its heading.
  for (int i = 1; i <= filters; ++i) {
    const std::string n = std::to_string(i);
    text += "Filter" + n + "_From=" + std::to_string(i * 100) + "\n";
    text += "Filter" + n + "_To=" + std::to_string(i * 100 + 99) + "\n";
    text += "Filter" + n + "_Offset=" + std::to_string(i * 10) + "\n";
  }
  return text;
}

qxpanel::Bytes Type1Frame() {
  qxpanel::Type1Event event;
  event.qualifier = 0x01;
  event.group = 0x12;
  event.text1 = "ABCDEFGHI";
  event.text2 = "JKLMNOPQR";
  event.text3 = "STUVWXYZ0";
  return qxpanel::EventTelegram(event);
}

qxpanel::Bytes Type2Frame(int group) {
  qxpanel::Type2Event event;
  event.qualifier = 0x01;
  // Two decimal digits go into each byte: group 123 splits into 1 and 23, which become 0x01 and
  // 0x23. This holds for groups 0 to 9999.
  const int hundreds = group / 100, rest = group % 100;
  event.address = {0x00,
                   0x00,
                   static_cast<uint8_t>(hundreds / 10 * 16 + hundreds % 10),
                   static_cast<uint8_t>(rest / 10 * 16 + rest % 10),
                   0xBB,
                   0x07};
  event.sectionA = "Hall 3, north stairs";
  event.sectionB1 = "ABCDEFGHI";
  event.sectionB2 = "JKLMNOPQR";
  event.sectionD = "Smoke detector above the main entrance";
  return qxpanel::EventTelegram(event);
}

}  // namespace qxbench
