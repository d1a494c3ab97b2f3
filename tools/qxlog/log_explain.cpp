// Reading and explaining a traffic log with the plug-in's own decoder.
#include "tools/qxlog/log_explain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "events/telegram.h"
#include "host/CUserProfile.h"
#include "link/link.h"
#include "platform/files.h"
#include "plugin/config.h"
#include "plugin/paths.h"

namespace qxlog {

namespace {

// Turns the text of a traffic log into one entry per line, then into a readable report or a
// scenario that replays it. Frames go through the plug-in's own classifier and decoder, and the
// report adds checks of length and check byte. LoadSettings fills the global g_config, from which
// the report takes the watchdog limit and the values of the drop rules, so it has to run before
// ExplainLog. The replay uses the entries alone and needs no settings.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "02 0C 0A " (each byte two upper-case digits and a blank).
bool ParseDump(const std::string& line, qxpanel::Bytes* bytes) {
  // Each byte takes three characters, the last blank included, so a dump's length is a multiple of
  // three. Bytes are appended while the line is being checked: after a false return the vector may
  // hold the start of a line that is no dump.
  if (line.empty() || line.size() % 3 != 0) return false;
  for (size_t i = 0; i < line.size(); i += 3) {
    if (!IsHexDigit(line[i]) || !IsHexDigit(line[i + 1]) || line[i + 2] != ' ') return false;
    bytes->push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
  }
  return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
  // compare() cuts its range to the text's length, so a text shorter than the prefix is simply
  // unequal.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string Hex(uint8_t byte) { return qxpanel::ToHex({byte}); }

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The display line without its time (the log has none to give it).
std::string ShownPart(const char* displayLine) {
  const char* mgrp = std::strstr(displayLine, "Mgrp:");
  return mgrp ? mgrp : displayLine;
}

// A debug line for the terminal: the byte of "No STX: %c" in hex as well.
std::string DebugText(const std::string& text) {
  // The prefix has eight characters, so a length of nine means exactly one byte follows. Anything
  // else is shown as it stands.
  if (!StartsWith(text, "No STX: ") || text.size() != 9) return text;
  uint8_t byte = static_cast<uint8_t>(text[8]);
  // Bytes outside printable ASCII appear as a dot, which keeps control codes off the terminal; the
  // hex value still tells them apart. Byte 15 gives "No STX: . (byte 15, starts nothing)".
  std::string shown = byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte)) : ".";
  return "No STX: " + shown + " (byte " + Hex(byte) + ", starts nothing)";
}

}  // namespace

LogEntry ParseLogLine(std::string line, int number) {
  if (!line.empty() && line.back() == '\r') line.pop_back();  // written in text mode on Win32
  LogEntry entry;
  entry.line = number;
  entry.text = line;
  int day, month, hour, minute;
  char rest[64] = "";
  if (line.empty()) {
    entry.kind = LogEntry::Kind::Blank;
  } else if (line == "\x05") {
    entry.kind = LogEntry::Kind::Enq;
  } else if (line == "?") {
    entry.kind = LogEntry::Kind::DleQuery;
  } else if (ParseDump(line, &entry.bytes)) {
    entry.kind = LogEntry::Kind::Frame;
  } else if (line == "ENQ Received" || line == "DLE Received" || line == "Sending ACK" ||
             StartsWith(line, "DATL: ") || StartsWith(line, "Read chars ") ||
             StartsWith(line, "No STX: ")) {
    entry.kind = LogEntry::Kind::Debug;
  } else if (std::sscanf(line.c_str(), "%2d.%2d %2d:%2d Error no watchdog %63[a-z]", &day, &month,
                         &hour, &minute, rest) == 5 &&
             std::strcmp(rest, "received") == 0) {
    entry.kind = LogEntry::Kind::WatchdogAlarm;
    entry.day = day, entry.month = month, entry.hour = hour, entry.minute = minute;
  }
  return entry;
}

std::vector<LogEntry> ParseTrafficLog(const std::string& content) {
  std::vector<LogEntry> entries;
  std::istringstream in(content);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) entries.push_back(ParseLogLine(line, ++number));
  return entries;
}

// Returns an empty string when the content passes for a traffic log, otherwise the reason. Blank
// lines count for neither side.
std::string WhyNotATrafficLog(const std::string& content) {
  int entries = 0, others = 0, firstOther = 0;
  for (const LogEntry& e : ParseTrafficLog(content)) {
    if (e.kind == LogEntry::Kind::Blank) continue;
    if (e.kind != LogEntry::Kind::Other) {
      ++entries;
    } else if (!others++) {
      firstOther = e.line;
    }
  }
  // A log may hold some foreign lines: it is refused only when they outnumber the recognised ones.
  // Two of each pass; three against two give "3 of 5 lines". Empty content passes too.
  if (others == 0 || others <= entries) return "";
  size_t zeros = std::count(content.begin(), content.end(), '\0');
  std::string what = std::to_string(others) + " of " + std::to_string(others + entries) +
                     " lines are no entry the plug-in writes (the first: line " +
                     std::to_string(firstOther) + ")";
  if (zeros > 0) what += ", and it holds " + std::to_string(zeros) + " zero bytes: a binary file";
  return what + "; give the file log/<module>_DDMM.LOG of the host's working directory";
}

// Defaults are written before anything can fail, so g_config is completely set even after a false
// return. Port and Mode stay at their defaults, since the profile loop reads just the integer keys
// of kConfigKeys.
bool LoadSettings(const std::string& path, std::string* error) {
  std::memset(&g_config, 0, sizeof g_config);
  std::snprintf(g_config.Port, sizeof g_config.Port, "%s", kDefaultPort);
  std::snprintf(g_config.Mode, sizeof g_config.Mode, "%s", kDefaultMode);
  for (const ConfigKey& key : kConfigKeys) g_config.*key.field = key.defaultValue;
  std::snprintf(g_paths.IniPath, sizeof g_paths.IniPath, "%s", path.c_str());
  // Without a path the defaults are the settings, and that counts as success.
  if (path.empty()) return true;
  if (!qx::FileExists(path.c_str())) {
    if (error) *error = "no profile " + path;
    return false;
  }
  CUserProfile profile(path.c_str(), 0);
  if (!profile.OpenProfile()) {
    if (error) *error = "cannot read the profile " + path;
    return false;
  }
  for (const ConfigKey& key : kConfigKeys) {
    // Starts at the default, so a read that leaves value untouched still stores a sensible number.
    long value = key.defaultValue;
    profile.ReadProfileInt(key.section, key.key, key.defaultValue, &value);
    g_config.*key.field = static_cast<int32_t>(value);
  }
  profile.CloseProfile();
  return true;
}

std::string EventClassName(uint8_t eventClass) {
  std::string name = "unknown type";
  for (const EventClassBits& type : kEventTypes)
    if ((eventClass & kEventTypeMask) == type.bits) name = type.name;
  const uint8_t state = eventClass & kServiceStateMask;
  if (state == 0) return name;
  for (const EventClassBits& s : kServiceStates)
    if (state == s.bits) return name + ", " + s.name;
  return name + ", service state " + Hex(state);
}

FrameExplanation ExplainFrame(const qxpanel::Bytes& frame) {
  FrameExplanation e;
  e.length = static_cast<int>(frame.size());
  // LEN does not count the STX and itself, hence the 2: LEN 0C announces 14 bytes.
  e.announced = frame.size() >= 2 ? frame[1] + 2 : 0;
  if (frame.size() >= 3) {
    e.checkByte = frame.back();
    e.expectedCheckByte = qxpanel::CheckByteOf(frame);
    e.checkByteOk = e.checkByte == e.expectedCheckByte;
  }
  // The decoder reads fixed offsets, so the frame is copied into a zeroed buffer of the receive
  // size. Offsets beyond a short frame then read as 0, and a longer frame is cut for decoding,
  // while length and check byte above come from the whole frame.
  char buffer[kReceiveBufferSize] = {};
  for (size_t i = 0; i < frame.size() && i < sizeof buffer; ++i)
    buffer[i] = static_cast<char>(frame[i]);
  const char* rule = nullptr;
  e.verdict = ClassifyEventTelegram(buffer, &rule);
  if (rule) e.dropRule = rule;
  auto byte = [&](size_t at) {
    return at < frame.size() ? Hex(frame[at]) : "00 (beyond the frame)";
  };
  if (e.verdict == kTelegramNotEvent) {
    // The first mark that fails is the one named. For kInitFrame the reason is "byte 4 is 11, not
    // 03".
    if (static_cast<uint8_t>(buffer[kEventMarkOffset]) != kEventMark)
      e.why = "byte 4 is " + byte(kEventMarkOffset) + ", not 03";
    else
      e.why = "byte 9 is " + byte(kEventMark2Offset) + ", not 11";
  } else if (e.verdict == kTelegramEvent) {
    // The record is filled for events only; for the other verdicts it keeps its initial contents.
    DecodeEventTelegram(buffer, &e.record);
  }
  return e;
}

std::vector<std::string> LogExplainer::Explain(const LogEntry& entry) {
  switch (entry.kind) {
    case LogEntry::Kind::Frame:
      return ExplainFrameEntry(entry);
    case LogEntry::Kind::Enq:
    case LogEntry::Kind::DleQuery:
      return ExplainSignOfLife(entry);
    case LogEntry::Kind::Debug:
      return ExplainDebug(entry);
    case LogEntry::Kind::WatchdogAlarm:
      return ExplainAlarm(entry);
    case LogEntry::Kind::Blank:
      return {};
    case LogEntry::Kind::Other:
      ++summary_.other;
      return {"not a log entry: " + entry.text};
  }
  return {};
}

std::vector<std::string> LogExplainer::ExplainSignOfLife(const LogEntry& entry) {
  bool enq = entry.kind == LogEntry::Kind::Enq;
  ++(enq ? summary_.enq : summary_.dle);
  lastLife_ = entry.line;
  framesSinceLife_ = 0;
  if (options_.framesOnly) return {};
  return {enq ? "ENQ from the panel: a sign of life"
              : "DLE \"?\" from the panel: a sign of life, answered with ENQ"};
}

std::vector<std::string> LogExplainer::ExplainDebug(const LogEntry& entry) {
  ++summary_.debug;
  if (options_.framesOnly) return {};
  return {"debug: " + DebugText(entry.text)};
}

std::vector<std::string> LogExplainer::ExplainFrameEntry(const LogEntry& entry) {
  ++summary_.frames;
  ++framesSinceLife_;
  if (framesSinceLife_ > longestRun_) {
    longestRun_ = framesSinceLife_;
    longestFrom_ = lastLife_ + 1;
    longestTo_ = entry.line;
  }
  FrameExplanation e = ExplainFrame(entry.bytes);
  std::vector<std::string> lines = {"frame, " + std::to_string(e.length) + " bytes: "};
  const uint8_t eventClass =
      entry.bytes.size() > kEventClassOffset ? entry.bytes[kEventClassOffset] : 0;
  if (e.verdict == kTelegramEvent) {
    ExplainEvent(e.record, eventClass, &lines);
  } else if (e.verdict == kTelegramDropped) {
    ExplainDrop(e.dropRule, eventClass, &lines);
  } else {
    ++summary_.notEvents;
    lines[0] += "no event telegram: " + e.why;
  }
  ExplainFrameFaults(e, &lines);
  return lines;
}

void LogExplainer::ExplainEvent(const EventRecord& r, uint8_t eventClass,
                                std::vector<std::string>* lines) {
  ++summary_.events;
  (*lines)[0] +=
      "event (" + EventClassName(eventClass) + "), alarm number " + std::to_string(r.AlarmNumber);
  if (r.Layout == 1) {
    lines->push_back("texts \"" + std::string(r.Text1) + "\" \"" + r.Text2 + "\" \"" + r.Text3 +
                     "\"");
  } else if (r.Layout == 2) {
    lines->push_back("texts \"" + std::string(r.Text1) + "\" \"" + r.Text2 + "\", address " +
                     r.Address + ", text 4 \"" + r.Text4 + "\"");
  } else {
    (*lines)[0] += " (ProtocolTyp " + std::to_string(r.Layout) + " decodes no texts)";
  }
  lines->push_back("shown    " + ShownPart(r.DisplayLine));
}

void LogExplainer::ExplainDrop(const std::string& dropRule, uint8_t eventClass,
                               std::vector<std::string>* lines) {
  LogSummary& s = summary_;
  ++s.dropped;
  auto rule = std::find_if(s.dropsByRule.begin(), s.dropsByRule.end(),
                           [&](const auto& r) { return r.first == dropRule; });
  if (rule == s.dropsByRule.end())
    s.dropsByRule.emplace_back(dropRule, 1);
  else
    ++rule->second;
  int32_t value = 0;
  for (const ConfigKey& k : kConfigKeys)
    if (dropRule == k.key) value = g_config.*k.field;
  (*lines)[0] += "dropped by " + dropRule + "=" + std::to_string(value) + " (" +
                 EventClassName(eventClass) + ", qualifier 00)";
}

void LogExplainer::ExplainFrameFaults(const FrameExplanation& e, std::vector<std::string>* lines) {
  if (e.length >= 2 && e.length < e.announced) {
    ++summary_.shortFrames;
    lines->push_back("cut short: LEN " + std::to_string(e.announced - 2) + " announces " +
                     std::to_string(e.announced) + " bytes, " + std::to_string(e.length) +
                     " arrived");
  }
  if (e.length >= 3 && !e.checkByteOk) {
    ++summary_.suspect;
    lines->push_back("check byte " + Hex(e.checkByte) + ", expected " + Hex(e.expectedCheckByte) +
                     ": suspect line noise");
  }
}

std::vector<std::string> LogExplainer::ExplainAlarm(const LogEntry& entry) {
  ++summary_.alarms;
  char when[32];
  std::snprintf(when, sizeof when, "%02d.%02d %02d:%02d", entry.day, entry.month, entry.hour,
                entry.minute);
  alarmTimes_.push_back(when);
  std::vector<std::string> lines = {std::string("watchdog alarm at ") + when +
                                    ": the panel had been silent for more than Timeout x 120 = " +
                                    std::to_string(WatchdogLimitSeconds(g_config.Timeout)) + " s"};
  std::string last = lastLife_           ? "line " + std::to_string(lastLife_)
                     : options_.followed ? "none since following began"
                                         : "none in this log";
  lines.push_back("last sign of life before it: " + last);
  if (framesSinceLife_)
    lines.back() += ", then " + Plural(framesSinceLife_, "frame", "frames") +
                    " (frames do not reload the watchdog)";
  return lines;
}

std::string LogExplainer::SummaryText() const {
  const LogSummary& s = summary_;
  std::string out = "summary: " + Plural(s.frames, "frame", "frames") + " (" +
                    Plural(s.events, "event", "events") + ", " + std::to_string(s.dropped) +
                    " dropped, " + std::to_string(s.notEvents) + " no event telegram; " +
                    std::to_string(s.suspect) + " suspect line noise, " +
                    std::to_string(s.shortFrames) + " cut short)\n";
  for (size_t i = 0; i < s.dropsByRule.size(); ++i)
    out += (i ? ", " : "         dropped by rule: ") + s.dropsByRule[i].first + " " +
           std::to_string(s.dropsByRule[i].second) + (i + 1 == s.dropsByRule.size() ? "\n" : "");
  out += "         signs of life: " + std::to_string(s.enq) + " ENQ, " + std::to_string(s.dle) +
         " DLE \"?\"; watchdog alarms: " + std::to_string(s.alarms);
  for (size_t i = 0; i < alarmTimes_.size(); ++i) out += (i ? ", " : " (") + alarmTimes_[i];
  out += alarmTimes_.empty() ? "\n" : ")\n";
  if (longestRun_ > 0)
    out +=
        "         most frames without a sign of life between them: " + std::to_string(longestRun_) +
        " (lines " + std::to_string(longestFrom_) + "-" + std::to_string(longestTo_) + ")\n";
  const int32_t limitSeconds = WatchdogLimitSeconds(g_config.Timeout);
  out += "         with Timeout " + std::to_string(g_config.Timeout) + " the watchdog fires " +
         std::to_string(limitSeconds) + " s after the last ENQ or DLE \"?\"" +
         (options_.followed ? "\n"
                            : "; the log has no times, only the alarm lines show when it fired\n");
  return out;
}

std::string FormatEntry(int line, const std::vector<std::string>& lines,
                        const std::string& before) {
  char head[32];
  std::snprintf(head, sizeof head, "line %-5d ", line);
  std::string out = before + head + (lines.empty() ? "" : lines[0]) + "\n";
  const std::string indent(before.size() + std::strlen(head), ' ');
  for (size_t i = 1; i < lines.size(); ++i) out += indent + lines[i] + "\n";
  return out;
}

std::string ExplainLog(const std::vector<LogEntry>& entries, const ExplainOptions& options,
                       LogSummary* summaryOut) {
  LogExplainer explainer(options);
  std::string out;
  for (const LogEntry& entry : entries) {
    std::vector<std::string> lines = explainer.Explain(entry);
    if (!lines.empty()) out += FormatEntry(entry.line, lines);
  }
  out += "\n" + explainer.SummaryText();
  if (summaryOut) *summaryOut = explainer.summary();
  return out;
}

// Frames are replayed as raw bytes, exactly as logged, so a wrong check byte or a missing end is
// reproduced instead of being repaired by new framing.
std::string ReplayScenario(const std::vector<LogEntry>& entries, int64_t gapMs) {
  std::string out = "# replay of a traffic log (qxlog --scenario)\n";
  bool first = true;
  for (const LogEntry& entry : entries) {
    std::string step;
    if (entry.kind == LogEntry::Kind::Frame) {
      step = "raw " + qxpanel::ToHex(entry.bytes) + "    # line " + std::to_string(entry.line);
    } else if (entry.kind == LogEntry::Kind::Enq) {
      step = "enq";
    } else if (entry.kind == LogEntry::Kind::DleQuery) {
      step = "dle";
    } else if (entry.kind == LogEntry::Kind::Debug && StartsWith(entry.text, "No STX: ") &&
               entry.text.size() == 9) {
      step = "raw " + Hex(static_cast<uint8_t>(entry.text[8])) + "    # line " +
             std::to_string(entry.line) + ", a byte that starts nothing";
    } else {
      // Blank lines, alarms, other debug lines and foreign text stand for no bytes from the panel.
      // Skipping them before the wait is written keeps them from adding a gap.
      continue;
    }
    // The gap goes in front of each step but the first, so three steps get two waits. A gap of 0
    // or less writes none.
    if (!first && gapMs > 0) out += "wait " + std::to_string(gapMs) + "ms\n";
    first = false;
    out += step + "\n";
  }
  out += "expect ack within 3s\n";
  return out;
}

}  // namespace qxlog
