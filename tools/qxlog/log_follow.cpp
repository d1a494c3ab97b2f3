// Following the day's traffic log.
#include "tools/qxlog/log_follow.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "plugin/config.h"
#include "plugin/paths.h"

namespace qxlog {

namespace {

// Base name when the profile path is empty or its file name has no usable stem.
constexpr char kDefaultModule[] = "QXPANELLINK";

bool EndsWithSeparator(const std::string& path) {
  // Both slashes count on every platform, so a path typed either way gets no second separator in
  // Join.
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// An empty folder yields the bare name, not one with a leading separator, which would point at the
// root.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return EndsWithSeparator(folder) ? folder + name : folder + qx::kPathSeparator + name;
}

// The file name without its folder, and the folder ("" when none).
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  // The last separator of either kind decides, so mixed paths split too: "a\b/c.INI" gives "a\b"
  // and "c.INI".
  size_t slash = path.find_last_of("/\\");
  *folder = slash == std::string::npos ? "" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The day's log name of the plug-in's name rule, without its folder.
std::string DayLogName(const std::string& base, const qx::LocalTime& date) {
  char path[300];
  // The plug-in's own formatter builds the name, so both sides agree on it; what it puts up to the
  // first separator is cut off, because the caller joins its own folder in front.
  FormatLogPath(base.c_str(), date, path, sizeof path);
  const char* name = std::strchr(path, qx::kPathSeparator);
  return name ? name + 1 : path;
}

// "QXPANELLINK_2212.LOG" (any case): its base, day and month.
bool ParseDayLogName(const std::string& name, std::string* base, int* day, int* month) {
  const size_t tail = std::strlen("_DDMM.LOG");
  // At least one character must be left for the base: "_2212.LOG" alone is refused.
  if (name.size() <= tail) return false;
  const std::string end = name.substr(name.size() - tail);
  // Only digits may reach std::stoi below, which would throw on other text.
  for (size_t i = 1; i <= 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(end[i]))) return false;
  std::string extension = end.substr(5);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (end[0] != '_' || extension != ".LOG") return false;
  *day = std::stoi(end.substr(1, 2));
  *month = std::stoi(end.substr(3, 2));
  *base = name.substr(0, name.size() - tail);
  // A plain range check: "X_3113.LOG" fails on month 13. The outputs are already written by then,
  // so callers may use them only when this returns true.
  return *day >= 1 && *day <= 31 && *month >= 1 && *month <= 12;
}

std::string ClockText(int64_t epochSeconds) {
  qx::LocalTime t = qx::ToLocalTime(epochSeconds);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

// "45 s", "3 min 5 s", "2 h 10 min".
std::string SpanText(int64_t seconds) {
  // The clock can be set back between two readings; a negative span then shows as "0 s".
  if (seconds < 0) seconds = 0;
  char text[48];
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
  else if (seconds < 3600)
    std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld h %lld min", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60));
  return text;
}

// The explainer takes its options only at construction, so the flag has to be set on a copy inside
// the initializer list.
ExplainOptions Followed(ExplainOptions options) {
  options.followed = true;
  return options;
}

}  // namespace

// Decides by the shape of the path, from the most specific case down: empty or a folder, a day log
// name, another file, and otherwise a folder that does not exist yet.
FollowTarget FollowTargetOf(const std::string& path, const std::string& profile) {
  FollowTarget target;
  target.moduleBase = kDefaultModule;
  if (!profile.empty()) {
    std::string folder, name;
    SplitPath(profile, &folder, &name);
    size_t dot = name.rfind('.');
    // "SITE.B.INI" gives "SITE.B"; ".INI" has its dot at 0 and keeps the default.
    if (dot != std::string::npos && dot > 0) target.moduleBase = name.substr(0, dot);
  }
  target.folder = path.empty() ? "log" : path;
  std::string folder, name, base;
  SplitPath(path, &folder, &name);
  std::error_code ec;
  if (path.empty() || name.empty() || std::filesystem::is_directory(path, ec)) return target;
  int day = 0, month = 0;
  if (ParseDayLogName(name, &base, &day, &month)) {
    // Spelt as the days after it are, so that each file is taken up once.
    target.folder = folder;
    target.moduleBase = base;
    // The name holds day and month only, so the year is a mere filler; a leap year lets 29
    // February be a real date.
    target.file = Join(folder, DayLogName(base, qx::LocalTime{2000, month, day, 0, 0, 0}));
  } else if (std::filesystem::exists(path, ec) || name.find('.') != std::string::npos) {
    // A name with a dot is taken for a file even before it exists; one without, and not on disk,
    // stays a folder to wait for.
    target.file = path;
    target.byDay = false;
  }
  return target;
}

std::string DayLogPath(const FollowTarget& target, int64_t epochSeconds) {
  return Join(target.folder, DayLogName(target.moduleBase, qx::ToLocalTime(epochSeconds)));
}

LogFollower::LogFollower(const FollowTarget& target, const ExplainOptions& options)
    : target_(target), explainer_(Followed(options)), started_(qx::EpochSeconds()) {
  TakeUp(target_.file.empty() ? DayLogPath(target_, started_) : target_.file, true);
}

// A new tail starts with its own offset and line numbers, so both flags go back as well: the new
// file may announce its own waiting and its own first look.
void LogFollower::TakeUp(const std::string& path, bool fromEnd) {
  tail_ = std::make_unique<LogTail>(path, fromEnd);
  waitingNoted_ = false;
  firstLook_ = true;
}

std::string LogFollower::Note(const std::string& text) const {
  return ClockText(qx::EpochSeconds()) + " " + text + "\n";
}

std::string LogFollower::ReadCurrent() {
  LogTail::Look look = tail_->Read();
  const bool first = firstLook_;
  // Used up even when the file is missing. LogTail does the same, so a file that appears later is
  // read from its start, with no note on skipped lines.
  firstLook_ = false;
  std::string out;
  if (!look.exists) {
    std::string folder, name;
    SplitPath(tail_->path(), &folder, &name);
    std::error_code ec;
    // The plug-in never creates its log folder: a mistyped one stays empty.
    const std::string why =
        !folder.empty() && !std::filesystem::is_directory(folder, ec)
            ? "there is no folder " + folder +
                  " (the plug-in never creates it: is it the right one?)"
            : "it is not there yet (the plug-in creates it with the day's first entry)";
    // Said once per wait, not at every look; the flag also triggers the "is there now" note.
    if (!waitingNoted_) out += Note("waiting for " + tail_->path() + ": " + why);
    waitingNoted_ = true;
    return out;
  }
  if (waitingNoted_) out += Note(tail_->path() + " is there now");
  waitingNoted_ = false;
  if (first && tail_->skippedLines() > 0)
    out += Note(tail_->path() + ": " + std::to_string(tail_->skippedLines()) +
                " lines were there already (qxlog " + tail_->path() +
                " explains them); following from here");
  if (look.replaced)
    out += Note(tail_->path() + " was replaced, or cut shorter: reading it from its start");
  // One time for the whole batch: it is when the lines were seen, as frames and ENQs carry none of
  // their own.
  const int64_t now = qx::EpochSeconds();
  const std::string seen = ClockText(now) + " ";
  for (const TailLine& line : look.lines) {
    LogEntry entry = ParseLogLine(line.text, line.number);
    // Checked before Explain, which returns nothing for these entries under framesOnly; the health
    // line still needs them.
    if (entry.kind == LogEntry::Kind::Enq || entry.kind == LogEntry::Kind::DleQuery)
      lastLife_ = now;
    std::vector<std::string> lines = explainer_.Explain(entry);
    if (!lines.empty()) out += FormatEntry(entry.line, lines, seen);
  }
  return out;
}

std::string LogFollower::Look() {
  // The current file is read first, so that its last entries come out before any move to another
  // day.
  std::string out = ReadCurrent();
  if (!target_.byDay) return out;
  const std::string today = DayLogPath(target_, qx::EpochSeconds());
  if (today == tail_->path()) return out;
  const bool todayThere = qx::FileExists(today.c_str());
  const bool currentThere = qx::FileExists(tail_->path().c_str());
  // After midnight the old file stays current until today's exists. If neither is there, the
  // follower moves on and waits for today's.
  if (!todayThere && currentThere) return out;  // the plug-in has not moved on yet
  if (currentThere)
    out += Note(tail_->path() + " ends here: the plug-in writes " + today + " now (a new day)");
  // From the start, since entries may have been written before this look noticed the file.
  TakeUp(today, false);
  return out + ReadCurrent();
}

std::vector<std::string> LogFollower::StatusParts() const {
  const int64_t now = qx::EpochSeconds();
  const LogSummary& s = explainer_.summary();
  std::vector<std::string> parts = {
      ClockText(now) + " " +
      (lastLife_ >= 0 ? "last sign of life " + SpanText(now - lastLife_) + " ago"
                      : "no sign of life yet (" + SpanText(now - started_) + ")")};
  if (!g_config.WatchDogActive) {
    parts.push_back("no watchdog (WatchDogActive=0)");
  } else {
    const int64_t since = now - (lastLife_ >= 0 ? lastLife_ : started_);
    // With a limit of 90 s and the last sign of life 30 s ago, 60 s are left; after 100 s the
    // value is -10, shown as passed 10 s ago.
    const int64_t left = int64_t{WatchdogLimitSeconds(g_config.Timeout)} - since;
    // Before the first sign of life the last one lies before the start.
    const char* bound = lastLife_ >= 0 ? "" : left > 0 ? "at most " : "at least ";
    // Without a sign of life the count runs from the start, so the true silence is at least that
    // long: the time left is an upper bound, the time passed a lower one. Exactly 0 counts as
    // passed.
    parts.push_back(left > 0
                        ? "watchdog limit in " + std::string(bound) + SpanText(left)
                        : "watchdog limit passed " + std::string(bound) + SpanText(-left) + " ago");
  }
  parts.push_back(std::to_string(s.frames) + (s.frames == 1 ? " frame, " : " frames, ") +
                  std::to_string(s.events) + (s.events == 1 ? " event" : " events") + " since " +
                  ClockText(started_));
  return parts;
}

std::string LogFollower::StatusText() const {
  std::string text;
  // The separator goes before each part but the first, so the line has none at its end.
  for (const std::string& part : StatusParts()) text += (text.empty() ? "" : "; ") + part;
  return text;
}

std::string LogFollower::SummaryText() const {
  const int64_t now = qx::EpochSeconds();
  return "\n" + explainer_.SummaryText() + "         followed from " + ClockText(started_) +
         " to " + ClockText(now) + " (" + tail_->path() +
         "); last sign of life seen: " + (lastLife_ >= 0 ? ClockText(lastLife_) : "none") + "\n";
}

}  // namespace qxlog
