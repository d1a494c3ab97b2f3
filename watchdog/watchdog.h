// The link watchdog: counts the seconds of panel silence, sends the
// initialisation frame before the limit and raises its own alarm past it.
#pragma once

class StatusSink;

void WatchdogThread(StatusSink* sink);
