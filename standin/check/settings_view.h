// The settings in one view, for the integrator: the port, what the plug-in
// delivers and what it drops, how it numbers alarms, what it writes, and its
// watchdog. Read from a checked installation's values; whether an event
// class is dropped is asked of the plug-in's own drop rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/check/config_check.h"

namespace qxhost {

struct SettingsView {
  std::string port, mode;
  // One row per event type (service state 00) and per service state.
  struct EventClassRow {
    std::string name;  // "fault", "maintenance"
    int bits;          // 0x08, 0x40
    bool serviceState;
    std::string rule;  // the switch that decides it: "IgnoreStoerung"
    int32_t ruleValue;
    bool dropped;  // with qualifier 00
  };
  std::vector<EventClassRow> classes;
  std::string layout;      // the telegram layout and where its texts come from
  std::string numbering;   // how the alarm number is made
  std::string writes;      // the files per event and the batch file
  std::string trafficLog;  // the day's log and its debug lines
  std::string watchdog;    // the limit, the alarm command and the hold-back
};

// The view of `report`'s values (with `moduleBase` naming the files); the
// values the plug-in runs with when its profile cannot be opened where the
// report holds none.
SettingsView ViewSettings(const ConfigReport& report, const std::string& moduleBase);

// "Events: delivers alarm ... / drops ...": the delivered and dropped
// classes in one line.
std::string DeliveryLine(const SettingsView& view);

}  // namespace qxhost
