// The link watchdog: a thin loop that sleeps a second and carries out what
// WatchdogStep decides.
#include "watchdog/watchdog.h"

#include <cstdio>

#include "host/StatusSink.h"
#include "link/link.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "plugin/config.h"
#include "process/CProcess.h"
#include "watchdog/watchdog_step.h"

namespace {

// Runs the link watchdog as a loop of sleep and tick: WatchdogStep moves the shared counters and
// returns a mask, and WatchdogTick carries it out, the frame before the alarm. Nothing here
// refills the countdown, so it keeps falling below zero until other code sets it. Frames fall due
// at 10, 5, -5, -10 and so on, but not at 0.
bool InitFrameDue(int32_t secondsLeft) {
  return secondsLeft == 10 || secondsLeft == 5 || (secondsLeft < 0 && secondsLeft % 5 == 0);
}

// SleepAfterAlarm minutes as seconds; a huge setting is held at the largest
// count instead of overflowing.
int32_t HoldBackSeconds(int32_t minutes) {
  // Widened before multiplying: 35791395 minutes make 2147483700 seconds, just past INT32_MAX.
  int64_t seconds = static_cast<int64_t>(minutes) * 60;
  if (seconds > INT32_MAX) return INT32_MAX;
  if (seconds < 0) return 0;
  return static_cast<int32_t>(seconds);
}

}  // namespace

unsigned WatchdogStep(WatchdogState& state, int32_t sleepAfterAlarmMinutes) {
  // fetch_sub returns the old value, so a countdown of 11 gives 10 here.
  int32_t secondsLeft = WatchdogCountdown.fetch_sub(1) - 1;
  PollCounter.fetch_add(1);
  unsigned actions = kWatchdogNothing;
  if (InitFrameDue(secondsLeft)) actions |= kWatchdogSendInitFrame;
  // Runs down even if the countdown has recovered. With 1 minute, an alarm at -1 sets 60, the
  // steps -2 to -61 use it up, and the next alarm comes at -62.
  if (state.holdBack > 0) {
    --state.holdBack;
  } else if (secondsLeft < 0) {
    actions |= kWatchdogRaiseAlarm;
    state.holdBack = HoldBackSeconds(sleepAfterAlarmMinutes);
  }
  return actions;
}

void RaiseWatchdogAlarm(StatusSink* sink, int32_t startAlarm) {
  char command[32];
  std::snprintf(command, sizeof command, "qxarun.cmd %d", static_cast<int>(startAlarm));
  {
    CProcess process(command);
    process.Run(1, 1);
    process.Detach();
  }

  char text[64];
  std::snprintf(text, sizeof text, "No WatchDog received -> Start alarm %d",
                static_cast<int>(startAlarm));
  if (sink) sink->Show(text);

  qx::LocalTime now = qx::LocalNow();
  char line[64];
  std::snprintf(line, sizeof line, "\n%02d.%02d %02d:%02d Error no watchdog received\n", now.day,
                now.month, now.hour, now.minute);
  AppendLogLine(line);
}

void WatchdogTick(WatchdogState& state, StatusSink* sink) {
  unsigned actions = WatchdogStep(state, g_config.SleepAfterAlarm);
  if (actions & kWatchdogSendInitFrame) SendInitFrame();
  if (actions & kWatchdogRaiseAlarm) RaiseWatchdogAlarm(sink, g_config.StartAlarm);
}

void RunWatchdog(StatusSink* sink, int periodMs, const std::atomic<int>* stop) {
  PollCounter.store(0);
  WatchdogState state{0};
  // The flag is read only before the sleep, so a stop set meanwhile still lets one more tick run.
  while (!stop || !stop->load()) {
    qx::SleepMs(periodMs);
    WatchdogTick(state, sink);
  }
}

void WatchdogThread(StatusSink* sink) { RunWatchdog(sink, kWatchdogPeriodMs, nullptr); }
