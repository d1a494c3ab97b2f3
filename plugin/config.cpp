// Loading the profile into PluginConfig.
#include "plugin/config.h"

#include <cstdio>
#include <cstring>

#include "host/CUserProfile.h"

// Holds the plug-in's configuration object and fills it from the profile by walking a table in
// which each row pairs a section and key with a default and a PluginConfig member. The loader
// stores through the member pointer, so a new integer setting needs a field, a table row and a
// higher kConfigKeyCount, but no new loading code. Port and Mode are text and are handled apart
// from the table.
PluginConfig g_config;

// The key text and the member come from the same token, so they cannot drift apart: Pos1 gives the
// key "Pos1" and &PluginConfig::Pos1. Renaming a field therefore also changes the key looked up in
// existing profiles.
#define QX_KEY(section, name, def, meaning) \
  { section, #name, def, &PluginConfig::name, meaning }

// A row too many fails to compile, but a row too few leaves a zeroed entry whose null key and null
// member pointer the loader would still use.
const ConfigKey kConfigKeys[kConfigKeyCount] = {
    QX_KEY("Config", DefaultAlarmKey, 8000, "base alarm number when UseMGrpAsAlarmKey is not 1"),
    QX_KEY("Config", UseMGrpAsAlarmKey, 0, "1: alarm number = group number + AddOffset"),
    QX_KEY("Config", AddOffset, 7000, "added to the group number"),
    QX_KEY("Config", WriteMsgToIni, 0, "on: write the message profiles instead of a message file"),
    QX_KEY("Config", WriteToLog, 1, "on: traffic log entries and daily log rollover"),
    QX_KEY("Config", WriteDebugToLog, 0, "on: debug entries in the traffic log"),
    QX_KEY("Config", EnqIntervalSec, 2, "seconds between ENQ polls"),
    QX_KEY("Config", SendInit, 1, "1: start with the initialisation frame, else with one ENQ"),
    QX_KEY("Config", Write2ndMsgToIni, 1, "on: also write the two split message profiles"),
    QX_KEY("Config", Pos1, 58, "type 1: offset of text field 1"),
    QX_KEY("Config", Len1, 9, "type 1: length of text field 1"),
    QX_KEY("Config", Pos2, 67, "type 1: offset of text field 2"),
    QX_KEY("Config", Len2, 9, "type 1: length of text field 2"),
    QX_KEY("Config", Pos3, 76, "type 1: offset of text field 3"),
    QX_KEY("Config", Len3, 9, "type 1: length of text field 3"),
    QX_KEY("Config", Pos4, 91, "read and written back only"),
    QX_KEY("Config", Len4, 38, "read and written back only"),
    QX_KEY("Config", PosM, 30, "type 2: offset of the six-byte detector address"),
    QX_KEY("Config", ProtocolTyp, 1, "telegram type: 1 or 2"),
    QX_KEY("Config", IgnoreRuhe, 1, "drop quiescent-state events"),
    QX_KEY("Config", IgnoreAlarm, 0, "drop alarm events"),
    QX_KEY("Config", IgnoreMeldung, 1, "drop report events"),
    QX_KEY("Config", IgnoreVoralarm, 1, "drop pre-alarm events"),
    QX_KEY("Config", IgnoreStoerung, 1, "drop fault events"),
    QX_KEY("Config", IgnoreVoralarmOrganisation, 1, "drop organisation events"),
    QX_KEY("Config", IgnoreInspektion, 1, "drop inspection events"),
    QX_KEY("Config", IgnoreWartung, 1, "drop maintenance events"),
    QX_KEY("Config", IgnoreRevision, 1, "drop revision events"),
    QX_KEY("Config", LengthMeldungsNummerToAdd, 0, "3 or 4: group number with 3 or 4 digits"),
    QX_KEY("Config", ShowMessage4InDisplay, 0, "on: type-2 message files carry text 4"),
    QX_KEY("Config", UseMelderLineFilter, 0, "on: type-2 alarm numbers get the line filter offset"),
    QX_KEY("Offset", AddOffsetForEventType, 0, "on: add the event-type offset"),
    QX_KEY("Offset", AddForRuhe, 0, "offset for event class 0x00"),
    QX_KEY("Offset", AddForAlarm, 0, "offset for event class 0x01"),
    QX_KEY("Offset", AddForMeldung, 0, "offset for event class 0x02"),
    QX_KEY("Offset", AddForVoralarm, 0, "offset for event class 0x04"),
    QX_KEY("Offset", AddForStoerung, 0, "offset for event class 0x08"),
    QX_KEY("Offset", AddForOrganisation, 0, "offset for event class 0x10"),
    QX_KEY("Offset", AddForInspektion, 0, "offset for event class 0x20"),
    QX_KEY("Offset", AddForWartung, 0, "offset for event class 0x40"),
    QX_KEY("Offset", AddForRevision, 0, "offset for event class 0x80"),
    QX_KEY("WatchDog", WatchDogActive, 1, "on: run the link watchdog"),
    QX_KEY("WatchDog", StartAlarm, 5000, "number passed to the watchdog alarm command"),
    QX_KEY("WatchDog", Timeout, 15, "watchdog period in units of 120 seconds"),
    QX_KEY("WatchDog", SleepAfterAlarm, 60, "minutes a repeated watchdog alarm is held back"),
};

#undef QX_KEY

static void CopyText(char* out, unsigned size, const char* text) {
  // Cuts the text to size - 1 characters and terminates it; the "%s" keeps a percent sign in text
  // from being read as a format.
  std::snprintf(out, size, "%s", text);
}

int LoadPluginConfig(CUserProfile& profile, PluginConfig& config) {
  if (!profile.OpenProfile()) {
    // The integer fields keep what they held and do not get the table defaults: g_config starts
    // zeroed, so after a failed first load WatchDogActive is 0 although its row says 1.
    CopyText(config.Port, sizeof config.Port, kDefaultPort);
    CopyText(config.Mode, sizeof config.Mode, kUnopenedMode);
    return 0;
  }
  profile.ReadProfileString("Config", "Port", kDefaultPort, sizeof config.Port, config.Port);
  profile.ReadProfileString("Config", "Mode", kDefaultMode, sizeof config.Mode, config.Mode);
  config.Port[sizeof config.Port - 1] = '\0';
  config.Mode[sizeof config.Mode - 1] = '\0';
  for (const ConfigKey& key : kConfigKeys) {
    // Preset so that the field still gets the default if the read leaves value untouched.
    long value = key.defaultValue;
    profile.ReadProfileInt(key.section, key.key, key.defaultValue, &value);
    // On 64-bit POSIX systems long is usually 64 bits wide, so the value is narrowed here, and the
    // write-back stores the narrowed field.
    config.*key.field = static_cast<int32_t>(value);
    profile.WriteProfileInt(key.section, key.key, config.*key.field);
  }
  profile.CloseProfile();
  return 1;
}
