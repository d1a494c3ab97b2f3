// The settings in one view.
#include "standin/check/settings_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "events/decoder.h"
#include "events/telegram.h"
#include "link/link.h"
#include "platform/files.h"
#include "plugin/config.h"

namespace qxhost {

namespace {

// The first entry with this key wins; null means the report holds none. The pointer leads into
// report.values, so it is good only while the report lives and its values stay unchanged.
const ConfigValue* ValueOf(const ConfigReport& report, const char* key) {
  for (const ConfigValue& v : report.values)
    if (v.key == key) return &v;
  return nullptr;
}

// The configuration the plug-in loads: the report's values, or all zero
// (Port COM2, Mode 96,E,8,1) where the profile cannot be opened.
PluginConfig ConfigOf(const ConfigReport& report) {
  PluginConfig config;
  // Fields that neither the two texts nor kConfigKeys fill stay zero.
  std::memset(&config, 0, sizeof config);
  const ConfigValue* port = ValueOf(report, "Port");
  const ConfigValue* mode = ValueOf(report, "Mode");
  std::snprintf(config.Port, sizeof config.Port, "%s", port ? port->value.c_str() : kDefaultPort);
  // Unlike Port, a missing Mode has two fallbacks: the default when the profile opens, another one
  // when it does not. snprintf cuts a text too long for its field and still terminates it.
  std::snprintf(config.Mode, sizeof config.Mode, "%s",
                mode                  ? mode->value.c_str()
                : report.profileOpens ? kDefaultMode
                                      : kUnopenedMode);
  // Each table entry carries a pointer to its member, so a key added to kConfigKeys is filled in
  // here without further code. atol reads leading digits only: "12x" gives 12, and text without a
  // number gives 0.
  for (const ConfigKey& key : kConfigKeys) {
    const ConfigValue* v = ValueOf(report, key.key);
    config.*key.field = v                     ? static_cast<int32_t>(std::atol(v->value.c_str()))
                        : report.profileOpens ? key.defaultValue
                                              : 0;
  }
  return config;
}

// The switch that drops an event of `eventClass` with qualifier 00 under
// `config`, by the plug-in's own rule; "" when it is delivered.
std::string DropRuleOf(const PluginConfig& config, unsigned char eventClass) {
  // All bytes but the two marks and the class stay zero, which is what makes the qualifier 00.
  char telegram[kReceiveBufferSize] = {};
  telegram[kEventMarkOffset] = static_cast<char>(kEventMark);
  telegram[kEventMark2Offset] = static_cast<char>(kEventMark2);
  telegram[kEventClassOffset] = static_cast<char>(eventClass);
  // The rule is run against the global g_config, so the wanted configuration is swapped in for the
  // one call and the old one put back. Nothing else may use g_config in the meantime.
  const PluginConfig saved = g_config;
  g_config = config;
  const char* rule = nullptr;
  ClassifyEventTelegram(telegram, &rule);
  g_config = saved;
  // Building a string from a null pointer is undefined, so a rule left null becomes "".
  return rule ? rule : "";
}

// Here last stands before the final name in place of the comma and must bring its own blanks: a,
// b, c with " or " gives "a, b or c". A single name stands alone, and an empty list gives "".
std::string JoinNames(const std::vector<std::string>& names, const char* last) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
  return out;
}

std::string Numbering(const PluginConfig& c) {
  // Only the value 1 selects the group number; 2 counts as off here, whereas AddOffsetForEventType
  // below is on for any non-zero value.
  std::string text = c.UseMGrpAsAlarmKey == 1
                         ? "group number + AddOffset (" + std::to_string(c.AddOffset) + ")"
                         : "DefaultAlarmKey (" + std::to_string(c.DefaultAlarmKey) +
                               ") for every event (UseMGrpAsAlarmKey is not 1)";
  if (c.AddOffsetForEventType) {
    std::string offsets;
    // Finds the offsets by the six letters "AddFor", which AddOffset and AddOffsetForEventType do
    // not match. Zero offsets are left out, and "all 0" stands in when none remains.
    for (const ConfigKey& key : kConfigKeys)
      if (std::strncmp(key.key, "AddFor", 6) == 0 && c.*key.field != 0)
        offsets +=
            std::string(offsets.empty() ? "" : ", ") + key.key + " " + std::to_string(c.*key.field);
    text += ", + the event type's offset (" + (offsets.empty() ? "all 0" : offsets) + ")";
  }
  // The filter is mentioned for layout 2 only; under another ProtocolTyp the switch alone adds
  // nothing to the text.
  if (c.ProtocolTyp == 2 && c.UseMelderLineFilter)
    text += ", + the detector-line filter's offset ([MelderFilter])";
  return text;
}

std::string Layout(const PluginConfig& c) {
  if (c.ProtocolTyp == 1)
    return "1 (ProtocolTyp=1): texts at Pos1/Len1 " + std::to_string(c.Pos1) + "/" +
           std::to_string(c.Len1) + ", Pos2/Len2 " + std::to_string(c.Pos2) + "/" +
           std::to_string(c.Len2) + ", Pos3/Len3 " + std::to_string(c.Pos3) + "/" +
           std::to_string(c.Len3);
  if (c.ProtocolTyp == 2) {
    // The digit count is given for 3 and 4 only; with any other length the text ends after PosM.
    std::string digits =
        c.LengthMeldungsNummerToAdd == 3 || c.LengthMeldungsNummerToAdd == 4
            ? ", its group with " + std::to_string(c.LengthMeldungsNummerToAdd) + " digits"
            : "";
    return "2 (ProtocolTyp=2): the detector address at PosM " + std::to_string(c.PosM) + digits;
  }
  return "none (ProtocolTyp=" + std::to_string(c.ProtocolTyp) +
         "): no texts are decoded, every alarm number is 0";
}

std::string Writes(const PluginConfig& c, const std::string& base) {
  // Write2ndMsgToIni is looked at only when WriteMsgToIni is non-zero; alone it changes nothing in
  // the text.
  std::string messages =
      c.WriteMsgToIni
          ? std::string("the message profile qxamsg.ini") +
                (c.Write2ndMsgToIni ? " with qxamsg1.ini and qxamsg2.ini" : "") +
                " in the Windows directory (WriteMsgToIni=" + std::to_string(c.WriteMsgToIni) + ")"
          : "a message file (.MSG) in LOG";
  return "an event record file (.ALR) in LOG, " + messages + ", then starts " + base +
         ".BAT with the alarm number";
}

std::string TrafficLog(const PluginConfig& c, const std::string& base) {
  std::string file = "log" + std::string(1, qx::kPathSeparator) + base + "_DDMM.LOG";
  // The two switches give four texts. With WriteToLog=0 and WriteDebugToLog=1, for example, this
  // return is passed over and the line names the start day's file, "no traffic", then the debug
  // lines.
  if (!c.WriteToLog && !c.WriteDebugToLog)
    return "none (WriteToLog=0): only watchdog alarms, into a day's file that is there already";
  std::string text =
      c.WriteToLog
          ? file + ": frames, ENQ and DLE \"?\" (WriteToLog=" + std::to_string(c.WriteToLog) + ")"
          : file + " of the day the host started: no traffic (WriteToLog=0)";
  return text +
         (c.WriteDebugToLog
              ? ", with debug lines (WriteDebugToLog=" + std::to_string(c.WriteDebugToLog) + ")"
              : "");
}

std::string Watchdog(const PluginConfig& c) {
  if (!c.WatchDogActive)
    return "off (WatchDogActive=0): no alarm for a silent panel, and no ENQ polls either";
  // The limit comes from a shared function instead of being multiplied here; the text below spells
  // out its formula, so the two must be kept in step.
  const int32_t limit = WatchdogLimitSeconds(c.Timeout);
  std::string text = "limit Timeout x 120 s = " + std::to_string(limit) + " s";
  // Minutes are added only when they come out whole: a limit of 600 reads "600 s (10 min)". Zero
  // or negative limits get none.
  if (limit > 0 && limit % 60 == 0) text += " (" + std::to_string(limit / 60) + " min)";
  // A negative SleepAfterAlarm is shown as 0 minutes.
  text += " after the last ENQ or DLE \"?\", then qxarun.cmd " + std::to_string(c.StartAlarm) +
          "; further alarms held back for SleepAfterAlarm " +
          std::to_string(c.SleepAfterAlarm < 0 ? 0 : c.SleepAfterAlarm) + " min";
  // Zero or a negative interval leaves the poll out of the text.
  if (c.EnqIntervalSec > 0)
    text += "; an ENQ poll every " + std::to_string(c.EnqIntervalSec) + " s";
  return text;
}

}  // namespace

SettingsView ViewSettings(const ConfigReport& report, const std::string& moduleBase) {
  const PluginConfig c = ConfigOf(report);
  SettingsView view;
  view.port = c.Port;
  view.mode = c.Mode;
  // The switch that decides a class is the one that drops it with every
  // Ignore switch on.
  PluginConfig allOn = c;
  // Works on the copy, so c keeps the real switch values for the rows and texts below.
  for (const ConfigKey& key : kConfigKeys)
    if (std::strncmp(key.key, "Ignore", 6) == 0) allOn.*key.field = 1;
  // Each class is classified twice: under allOn to learn which switch governs it, under c to learn
  // whether it is really dropped. A fault with IgnoreStoerung=0 thus still names that switch, with
  // value 0 and dropped false.
  auto row = [&](const EventClassBits& bits, bool serviceState, unsigned char eventClass) {
    std::string rule = DropRuleOf(allOn, eventClass);
    // Stays 0 when no switch governs the class, that is when rule is empty or matches no key.
    int32_t value = 0;
    for (const ConfigKey& key : kConfigKeys)
      if (rule == key.key) value = c.*key.field;
    view.classes.push_back(
        {bits.name, bits.bits, serviceState, rule, value, !DropRuleOf(c, eventClass).empty()});
  };
  // The type bits alone leave the service state at 00. These rows go in before the service states,
  // and DeliveryLine lists names in row order.
  for (const EventClassBits& type : kEventTypes) row(type, false, type.bits);
  // With a type that no rule knows (0x03) only the service state's rule applies.
  for (const EventClassBits& state : kServiceStates)
    row(state, true, static_cast<unsigned char>(state.bits | 0x03));
  view.layout = Layout(c);
  view.numbering = Numbering(c);
  view.writes = Writes(c, moduleBase);
  view.trafficLog = TrafficLog(c, moduleBase);
  view.watchdog = Watchdog(c);
  return view;
}

std::string DeliveryLine(const SettingsView& view) {
  std::vector<std::string> delivered, dropped, droppedStates;
  for (const SettingsView::EventClassRow& row : view.classes) {
    // A service state that is not dropped appears nowhere in the line; event types always land in
    // one of the two lists.
    if (row.serviceState && row.dropped) droppedStates.push_back(row.name);
    if (!row.serviceState) (row.dropped ? dropped : delivered).push_back(row.name);
  }
  std::string line = "Events with qualifier 00: delivers ";
  line += delivered.empty() ? "none" : JoinNames(delivered, ", ");
  line += " / drops ";
  // Written only when both lists are empty; joining the empty list next then adds nothing.
  if (dropped.empty() && droppedStates.empty()) line += "none";
  line += JoinNames(dropped, ", ");
  // Dropped states follow the types as a clause of their own: fault and maintenance dropped give
  // "fault, and any event in maintenance", maintenance alone gives "any event in maintenance".
  if (!droppedStates.empty())
    line += std::string(dropped.empty() ? "" : ", and ") + "any event in " +
            JoinNames(droppedStates, " or ");
  return line + "; events with another qualifier are all delivered";
}

}  // namespace qxhost
