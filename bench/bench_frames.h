// The frames the end-to-end bench sends: event telegrams tagged with their
// index, so every output can be traced to its frame.
#pragma once

#include <cstdio>
#include <string>

#include "tools/panel/telegram.h"

namespace qxbench {

// What one frame is: a kept event, an event the default drop rules drop
// (class 0x00, quiescent), or a frame that is no event at all.
enum class Kind { Kept, Dropped, NoEvent };

// Of every 20 frames two are dropped events and one is no event, unless
// every frame is to be a kept event (a burst).
inline Kind KindOf(int index, bool allKept) {
  if (allKept) return Kind::Kept;
  if (index % 10 == 9) return Kind::Dropped;
  if (index % 20 == 4) return Kind::NoEvent;
  return Kind::Kept;
}

// "E0000042": the first text field of event 42.
inline std::string Tag(int index) {
  char text[16];
  std::snprintf(text, sizeof text, "E%07d", index);
  return text;
}

inline qxpanel::Bytes BuildFrame(int index, Kind kind, int protocol) {
  if (kind == Kind::NoEvent) {
    // The frame shape with 0x12 at offset 9: acknowledged, nothing else.
    qxpanel::Bytes body(70, 0x20);
    body[2] = 0x03;  // offset 4
    body[7] = 0x12;  // offset 9
    return qxpanel::Frame(body);
  }
  const uint8_t eventClass = kind == Kind::Dropped ? 0x00 : 0x01;
  if (protocol == 2) {
    qxpanel::Type2Event event;
    event.eventClass = eventClass;
    event.address = {0x00, 0x00, 0x01, 0x23, 0xBB, 0x07};
    event.sectionA = "Hall 3, north stairs";
    event.sectionB1 = Tag(index);
    event.sectionB2 = "SMOKE";
    return qxpanel::EventTelegram(event);
  }
  qxpanel::Type1Event event;
  event.eventClass = eventClass;
  event.group = 0x12;
  event.text1 = Tag(index);
  event.text2 = "JKLMNOPQR";
  event.text3 = "STUVWXYZ0";
  return qxpanel::EventTelegram(event);
}

}  // namespace qxbench
