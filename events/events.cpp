// The receiver's handler for every frame: decode, then deliver a kept event.
#include "events/events.h"

#include "events/decoder.h"
#include "events/delivery.h"

int HandleEventTelegram(const char* buffer, StatusSink* sink) {
  EventRecord record;
  if (DecodeEventTelegram(buffer, &record)) DeliverEvent(record, sink);
  return 1;
}
