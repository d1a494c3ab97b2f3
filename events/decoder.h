// Event telegrams: the decoded event and the steps that turn a received frame
// into one. HandleEventTelegram (events/delivery.h) runs them and passes the
// result on to DeliverEvent.
#pragma once

#include <cstdint>

#include "events/telegram.h"

// Local time of an event, taken when its decoding starts.
struct EventTime {
  int day;     // 1-31
  int month;   // 1-12
  int hour;    // 0-23
  int minute;  // 0-59
};

// A decoded event. Texts are 8-bit and zero-terminated; the array sizes are
// the capacities plus the terminator. Every text is cut to its capacity.
struct EventRecord {
  int32_t AlarmNumber;  // the alarm key
  // The telegram layout it was decoded by (ProtocolTyp then): 1 or 2; with
  // any other value nothing was decoded and no message lines follow.
  int32_t Layout;
  EventTime Time;
  char GroupText[12];  // type 1: the group byte in lower-case hex; type 2: empty
  char Text1[kTextCapacity + 1];
  char Text2[kTextCapacity + 1];
  char Text3[kTextCapacity + 1];    // type 1 only
  char Address[kTextCapacity + 1];  // type 2: "<group>/<detector>"
  char Text4[kTextCapacity + 1];    // type 2: section A text followed by section D text
  char MessageText[256];
  char DisplayLine[512];
};

// The "Offset" section's addition for an event-class byte; the whole byte is
// compared (0x00, 0x01, 0x02, 0x04, ... 0x80), every other value gives 0.
int EventTypeOffset(unsigned char eventClass);

// The detector-line filter: reads section "MelderFilter" of the plug-in
// profile on every call and returns the offset of the first filter whose
// range holds groupNumber, 0 when none does or the profile cannot be opened.
int MelderFilterOffset(int groupNumber);

// What DecodeEventTelegram makes of a frame, and why.
enum TelegramVerdict {
  kTelegramNotEvent = 0,  // byte 4 is not 0x03 or byte 9 is not 0x11
  kTelegramEvent = 1,     // an event to decode and deliver
  kTelegramDropped = 2,   // an event class the configuration drops (qualifier 0)
};

// Classifies one receive buffer as DecodeEventTelegram does, with the current
// configuration. For a dropped event, *dropRule (when dropRule is not null)
// is the name of the first switch that drops it ("IgnoreStoerung"); nullptr
// otherwise.
int ClassifyEventTelegram(const char* buffer, const char** dropRule);

// Decodes one receive buffer (kReceiveBufferSize bytes) into `record` with the
// current configuration and clock. Returns 0 when the frame is no event or the
// event is dropped (`record` is then left untouched), 1 when it is to be
// delivered.
int DecodeEventTelegram(const char* buffer, EventRecord* record);

// DecodeEventTelegram's decoding alone, for a buffer that
// ClassifyEventTelegram found to be an event to deliver.
void DecodeKeptEvent(const char* buffer, EventRecord* record);
