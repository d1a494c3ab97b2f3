// The traffic-log decoder behind qxlog: reads a daily traffic log of the
// plug-in and explains every entry; frames are decoded by the plug-in's own
// decoder (events/decoder.h) with the settings of a profile.
//
// The log's entries (one a line): a frame as "%02X " per byte; an ENQ from
// the panel as the byte 0x05 itself; a DLE "?" as "?"; debug lines (DATL,
// Read chars, Sending ACK, ENQ Received, DLE Received, No STX); the
// watchdog's alarm line "DD.MM hh:mm Error no watchdog received" between
// blank lines. Nothing else carries a time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "events/decoder.h"
#include "tools/panel/telegram.h"

namespace qxlog {

struct LogEntry {
  enum class Kind { Frame, Enq, DleQuery, Debug, WatchdogAlarm, Blank, Other };
  Kind kind = Kind::Other;
  int line = 0;            // 1-based line in the file
  std::string text;        // Debug/Other: the line
  qxpanel::Bytes bytes;    // Frame
  int day = 0, month = 0;  // WatchdogAlarm
  int hour = 0, minute = 0;
};

// One line of a log (without its line feed; a CR before it is dropped), the
// `number`th of its file.
LogEntry ParseLogLine(std::string line, int number);
std::vector<LogEntry> ParseTrafficLog(const std::string& content);

// "" when `content` reads as a traffic log (an empty one too), else why not:
// most of its lines are no entry the plug-in writes (a binary file, another
// text). Lines of line noise in a real log are few.
std::string WhyNotATrafficLog(const std::string& content);

// Fills the plug-in's configuration (g_config) from the profile at `path`
// as DllInit would, but without writing anything back, and points the
// detector-line filter at it. Empty path: the defaults. False (with the
// reason) when the profile cannot be read.
bool LoadSettings(const std::string& path, std::string* error);

struct FrameExplanation {
  int length = 0;            // bytes logged
  int announced = 0;         // LEN + 2: what the panel announced
  bool checkByteOk = false;  // last byte = XOR of LEN .. the byte before it
  uint8_t checkByte = 0, expectedCheckByte = 0;
  int verdict = kTelegramNotEvent;  // TelegramVerdict
  std::string dropRule;             // for kTelegramDropped
  std::string why;                  // a readable reason for a frame that is no event
  EventRecord record{};             // for kTelegramEvent
};

// What the plug-in makes of one logged frame, with the loaded settings.
FrameExplanation ExplainFrame(const qxpanel::Bytes& frame);

// "fault", "alarm", ... for an event-class byte ("alarm, maintenance" for 0x41).
std::string EventClassName(uint8_t eventClass);

struct ExplainOptions {
  bool framesOnly = false;  // leave out ENQ, DLE and debug entries
  bool followed = false;    // the log is read as it grows, perhaps from its middle
};

struct LogSummary {
  int frames = 0, events = 0, dropped = 0, notEvents = 0, suspect = 0, shortFrames = 0;
  int enq = 0, dle = 0, alarms = 0, debug = 0, other = 0;
  // The drops by the switch that dropped them, in the order first seen.
  std::vector<std::pair<std::string, int>> dropsByRule;
};

// Explains a log entry by entry, in the file's order, and keeps the counts
// and the signs of life for the summary: for a whole file (ExplainLog) and
// for a log that is still being written (qxlog --follow).
class LogExplainer {
 public:
  explicit LogExplainer(const ExplainOptions& options = {}) : options_(options) {}

  // The entry explained: its first line, then the lines that continue it;
  // empty for an entry that is not shown (a blank line; ENQ, DLE and debug
  // entries with framesOnly).
  std::vector<std::string> Explain(const LogEntry& entry);

  const LogSummary& summary() const { return summary_; }

  // The summary as qxlog ends with it: the frames by what became of them,
  // the drops by rule, the signs of life and the watchdog's alarms.
  std::string SummaryText() const;

 private:
  // One function per kind of entry; a frame's lines by what became of it.
  std::vector<std::string> ExplainFrameEntry(const LogEntry& entry);
  std::vector<std::string> ExplainSignOfLife(const LogEntry& entry);
  std::vector<std::string> ExplainDebug(const LogEntry& entry);
  std::vector<std::string> ExplainAlarm(const LogEntry& entry);
  void ExplainEvent(const EventRecord& record, uint8_t eventClass, std::vector<std::string>* lines);
  void ExplainDrop(const std::string& dropRule, uint8_t eventClass,
                   std::vector<std::string>* lines);
  // Cut short, a wrong check byte.
  void ExplainFrameFaults(const FrameExplanation& e, std::vector<std::string>* lines);

  ExplainOptions options_;
  LogSummary summary_;
  int lastLife_ = 0;         // line of the last ENQ or DLE "?"
  int framesSinceLife_ = 0;  // frames since then
  int longestRun_ = 0, longestFrom_ = 0, longestTo_ = 0;
  std::vector<std::string> alarmTimes_;
};

// An explained entry for the terminal: "line 12    " and its first line,
// each further line indented below it; `before` goes in front of all
// ("14:05:31 " in follow mode). Ends in a line feed.
std::string FormatEntry(int line, const std::vector<std::string>& lines,
                        const std::string& before = "");

// The whole log explained, entry by entry, then the summary.
std::string ExplainLog(const std::vector<LogEntry>& entries, const ExplainOptions& options,
                       LogSummary* summary = nullptr);

// A qxpanel scenario that sends the logged frames, ENQs and DLE "?" again,
// `gapMs` apart.
std::string ReplayScenario(const std::vector<LogEntry>& entries, int64_t gapMs);

}  // namespace qxlog
