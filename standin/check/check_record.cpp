// The commissioning record in Markdown.
#include "standin/check/check_record.h"

#include <cstdio>

#include "platform/clock.h"
#include "standin/check/module_version.h"
#include "standin/check/settings_view.h"
#include "standin/program/module_abi.h"
#include "tools/common/text_encoding.h"

namespace qxhost {

namespace {

// A text as Markdown shows it literally: every character that could mark
// something up (or end a table cell) escaped.
std::string Md(const std::string& text) {
  // Puts a backslash before each listed character, so A|B becomes A\|B. Apply it once, to plain
  // text: a second pass would escape the backslashes again, and markup passed through it would
  // show literally.
  std::string out;
  for (char c : text) {
    if (std::string("\\`*_[]<>|#").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The value is inserted as it is, so callers run foreign text through Md first; a bare | would end
// the cell early.
std::string Row(const std::string& name, const std::string& value) {
  return "| " + name + " | " + value + " |\n";
}

std::string DateText(int64_t epochSeconds) {
  qx::LocalTime t = qx::ToLocalTime(epochSeconds);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d (the PC's local time)", t.year,
                t.month, t.day, t.hour, t.minute);
  return text;
}

// Builds one table cell from the path, the version and the ABI. The parts are joined with <br>
// because a table row must stay on one line.
std::string PluginText(const CheckRecordInputs& in) {
  if (in.pluginFile.empty())
    return "not found (" + Md(in.pluginSought) +
           "): give its path with --plugin to record its version and ABI";
  ModuleVersion version = ReadModuleVersion(in.pluginFile);
  std::string text = Md(in.pluginFile) + "<br>";
  // An empty product version is taken as the sign that the file has no version resource; the
  // description is added just when there is one.
  if (version.productVersion.empty())
    text += "version: none in the file (no version resource)";
  else
    text += "version " + Md(version.fileVersion) + ", product version " +
            Md(version.productVersion) +
            (version.description.empty() ? "" : ", \"" + Md(version.description) + "\"");
  char abi[kModuleAbiTextSize];
  DescribeModuleAbi(in.pluginFile.c_str(), abi, sizeof abi);
  // Without the file's name in front, which the row shows already.
  const std::string prefix = in.pluginFile + ": ";
  std::string described = abi;
  // Compared before Md runs, since escaping could change the path so that it no longer matches. A
  // text without this prefix is kept whole.
  if (described.compare(0, prefix.size(), prefix) == 0) described.erase(0, prefix.size());
  return text + "<br>" + Md(described);
}

// Every finding is an error or a warning, so three findings with one error read "1 error, 2
// warnings". Warnings alone leave the verdict positive.
std::string ResultText(const ConfigReport& report) {
  int errors = report.Errors();
  int warnings = static_cast<int>(report.findings.size()) - errors;
  return std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
         std::to_string(warnings) + (warnings == 1 ? " warning: " : " warnings: ") +
         (errors ? "**the plug-in cannot work with this installation as it is**"
                 : "the plug-in can work with this installation");
}

std::string SettingsText(const SettingsView& view) {
  std::string out = "## Settings\n\n| Setting | Value |\n|---|---|\n";
  out += Row("Port, Mode", Md(view.port) + ", " + Md(view.mode));
  out += Row("Telegram layout", Md(view.layout));
  out += Row("Alarm number", Md(view.numbering));
  out += Row("Per event", Md(view.writes));
  out += Row("Traffic log", Md(view.trafficLog));
  out += Row("Watchdog", Md(view.watchdog));
  out += "\n" + Md(DeliveryLine(view)) + ".\n\n";
  out += "| Event class | Byte | Qualifier 00 | Switch |\n|---|---|---|---|\n";
  // A row marked serviceState stands for a whole group of events, so its byte is labelled as high
  // bits and not as one exact value.
  for (const SettingsView::EventClassRow& row : view.classes) {
    char bits[8];
    std::snprintf(bits, sizeof bits, "%02X", row.bits);
    out += "| " + std::string(row.serviceState ? "any event in " : "") + row.name + " | " +
           (row.serviceState ? "high bits " : "") + bits + " | " +
           (row.dropped ? "**dropped**" : "delivered") + " | " + row.rule + "=" +
           std::to_string(row.ruleValue) + " |\n";
  }
  return out;
}

std::string FindingsText(const ConfigReport& report) {
  std::string out = "## Findings\n\n";
  if (report.findings.empty()) return out + "None.\n";
  for (const ConfigFinding& f : report.findings)
    out += std::string(f.error ? "- **error:** " : "- warning: ") + Md(f.text) + "\n";
  return out;
}

// Lists the values in the order the check recorded them, each with its source, so that defaults
// can be told from what the file sets.
std::string ValuesText(const ConfigReport& report) {
  std::string out =
      "## Profile values\n\n| Section | Key | Value | From | Meaning |\n"
      "|---|---|---|---|---|\n";
  for (const ConfigValue& v : report.values)
    out += "| " + Md(v.section) + " | " + Md(v.key) + " | " + Md(v.value) + " | " +
           (v.fromFile ? "file" : "default") + " | " + Md(v.meaning) + " |\n";
  return out;
}

}  // namespace

std::string FormatCheckRecord(const ConfigReport& report, const CheckRecordInputs& in,
                              int64_t epochSeconds) {
  std::string out = "# Commissioning record: QX Panel Link\n\n| | |\n|---|---|\n";
  out += Row("Date", DateText(epochSeconds));
  std::string pc = ComputerName();
  out += Row("PC", pc.empty() ? "(the system gives no name)" : Md(pc));
  out += Row("Working directory", Md(in.folder));
  out += Row("Profile", Md(report.profilePath) + (report.profileExists ? "" : " (missing)"));
  out += Row("Plug-in", PluginText(in));
  out += Row("Checked with", Md(in.checkedWith));
  out += Row("Result", ResultText(report));
  out += "\n";
  // CheckConfig records no values when the profile cannot be opened. The settings and the value
  // table are then left out, and the findings say why.
  if (!report.values.empty()) out += SettingsText(ViewSettings(report, in.moduleBase)) + "\n";
  out += FindingsText(report);
  // The summary stands in a code block, so it is not escaped. It must end with a line break, or
  // the closing fence would run into its last line.
  if (!in.logFile.empty())
    out += "\n## Traffic log " + Md(in.logFile) + "\n\n```\n" + in.logSummary + "```\n";
  if (!report.values.empty()) out += "\n" + ValuesText(report);
  // Profile texts and file names may hold Windows-1252 letters.
  return qxtools::Utf8FromPanelText(out);
}

}  // namespace qxhost
