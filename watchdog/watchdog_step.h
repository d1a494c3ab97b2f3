// The watchdog's once-a-second step, kept apart from the thread so that its
// whole timeline can be run in simulated time.
#pragma once

#include <atomic>
#include <cstdint>

class StatusSink;

// What the thread keeps between seconds, besides the shared counters.
struct WatchdogState {
  int32_t holdBack;  // seconds during which no further alarm is raised
};

// What one step asks the thread to do; both bits may be set in one second.
enum WatchdogAction : unsigned {
  kWatchdogNothing = 0,
  kWatchdogSendInitFrame = 1u << 0,
  kWatchdogRaiseAlarm = 1u << 1,
};

constexpr int kWatchdogPeriodMs = 1000;

// One second: counts WatchdogCountdown down and PollCounter up, and tells
// whether the initialisation frame is due (10 and 5 seconds before the limit,
// and every 5 seconds past it) and whether to raise the alarm (past the limit
// when no hold-back runs; the hold-back then starts over). Returns a mask of
// WatchdogAction bits.
unsigned WatchdogStep(WatchdogState& state, int32_t sleepAfterAlarmMinutes);

// Starts "qxarun.cmd <startAlarm>", shows the alarm and appends its line to
// the day's traffic log (only when that file already exists).
void RaiseWatchdogAlarm(StatusSink* sink, int32_t startAlarm);

// One step with its actions carried out, on the loaded configuration.
void WatchdogTick(WatchdogState& state, StatusSink* sink);

// The thread's loop: resets PollCounter, then ticks every `periodMs` until
// `stop` (if given) is set. The module runs it with no stop flag.
void RunWatchdog(StatusSink* sink, int periodMs, const std::atomic<int>* stop);
