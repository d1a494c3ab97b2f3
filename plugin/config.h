// The plug-in's settings: one field per profile key, loaded once by DllInit
// and read-only once the worker threads run.
#pragma once

#include <cstdint>

class CUserProfile;

struct PluginConfig {
  char Port[10];  // at most 9 characters
  char Mode[64];  // at most 63 characters

  // Section "Config"
  int32_t DefaultAlarmKey;
  int32_t UseMGrpAsAlarmKey;
  int32_t AddOffset;
  int32_t WriteMsgToIni;
  int32_t WriteToLog;
  int32_t WriteDebugToLog;
  int32_t EnqIntervalSec;
  int32_t SendInit;
  int32_t Write2ndMsgToIni;
  int32_t Pos1;
  int32_t Len1;
  int32_t Pos2;
  int32_t Len2;
  int32_t Pos3;
  int32_t Len3;
  int32_t Pos4;
  int32_t Len4;
  int32_t PosM;
  int32_t ProtocolTyp;
  int32_t IgnoreRuhe;
  int32_t IgnoreAlarm;
  int32_t IgnoreMeldung;
  int32_t IgnoreVoralarm;
  int32_t IgnoreStoerung;
  int32_t IgnoreVoralarmOrganisation;
  int32_t IgnoreInspektion;
  int32_t IgnoreWartung;
  int32_t IgnoreRevision;
  int32_t LengthMeldungsNummerToAdd;
  int32_t ShowMessage4InDisplay;
  int32_t UseMelderLineFilter;

  // Section "Offset"
  int32_t AddOffsetForEventType;
  int32_t AddForRuhe;
  int32_t AddForAlarm;
  int32_t AddForMeldung;
  int32_t AddForVoralarm;
  int32_t AddForStoerung;
  int32_t AddForOrganisation;
  int32_t AddForInspektion;
  int32_t AddForWartung;
  int32_t AddForRevision;

  // Section "WatchDog"
  int32_t WatchDogActive;
  int32_t StartAlarm;
  int32_t Timeout;          // in units of 120 seconds
  int32_t SleepAfterAlarm;  // minutes
};

// One integer key of the profile, in the order the loader reads them.
struct ConfigKey {
  const char* section;
  const char* key;
  int32_t defaultValue;
  int32_t PluginConfig::*field;
  const char* meaning;
};

constexpr int kConfigKeyCount = 45;
extern const ConfigKey kConfigKeys[kConfigKeyCount];

constexpr const char* kDefaultPort = "COM2";
constexpr const char* kDefaultMode = "96,N,8,1";
constexpr const char* kUnopenedMode = "96,E,8,1";  // also the dialog's default

// The plug-in's configuration (all zero and empty before DllInit).
extern PluginConfig g_config;

// Loads `config` from an unopened profile object: opens it, reads every key
// in table order writing each integer key back at once, and closes it. When
// the profile cannot be opened, only Port and Mode are set. Returns the
// result of OpenProfile.
int LoadPluginConfig(CUserProfile& profile, PluginConfig& config);
