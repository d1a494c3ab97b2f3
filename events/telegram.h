// What the panel's frames and event telegrams look like: the frame size, the
// receive buffer, the event telegram's fixed offsets and marks, the sections
// of layout 2 and the capacity of a decoded text. The receiver, the decoder,
// the configuration check and the tools all take these facts from here.
#pragma once

// A frame is STX, LEN, then LEN + 1 further bytes; LEN is one byte.
constexpr int kMaxFrameLen = 255;
// The longest frame: offsets 0 to 257.
constexpr int kLongestFrame = 2 + kMaxFrameLen + 1;

// Size of the receive buffer handed to the event decoder: STX at offset 0,
// every byte beyond the frame reads as 0.
constexpr int kReceiveBufferSize = 1024;
static_assert(kReceiveBufferSize >= kLongestFrame, "a frame of LEN 255 must fit");

// Offsets of an event telegram (STX at 0).
constexpr int kEventMarkOffset = 4;      // kEventMark in an event
constexpr int kEventMark2Offset = 9;     // kEventMark2 in an event
constexpr int kEventClassOffset = 10;    // low 5 bits: type; high 3 bits: service state
constexpr int kQualifierOffset = 11;     // drop rules apply only when 0
constexpr int kGroupByteOffset = 12;     // type 1
constexpr int kEventHeaderEnd = 13;      // STX, LEN, marks, class, qualifier, group
constexpr int kSectionFlagsOffset = 56;  // type 2
constexpr int kFirstSectionOffset = 58;  // type 2

constexpr unsigned char kEventMark = 0x03;
constexpr unsigned char kEventMark2 = 0x11;

// The event-class byte: an event type in its low five bits, a service state
// in its high three, each value with its name for the tools.
struct EventClassBits {
  unsigned char bits;
  const char* name;
};
constexpr unsigned char kEventTypeMask = 0x1F;
constexpr unsigned char kServiceStateMask = 0xE0;
constexpr EventClassBits kEventTypes[] = {
    {0x00, "quiescent state"}, {0x01, "alarm"}, {0x02, "report"},
    {0x04, "pre-alarm"},       {0x08, "fault"}, {0x10, "organisation"},
};
constexpr EventClassBits kServiceStates[] = {
    {0x20, "inspection"},
    {0x40, "maintenance"},
    {0x80, "revision"},
};

// Type-2 sections follow each other from kFirstSectionOffset, each present
// only when its flag bit is set, in this order.
constexpr unsigned char kSectionAFlag = 0x01;  // text 4, first part
constexpr unsigned char kSectionBFlag = 0x02;  // text 1, text 2, 9 unused bytes
constexpr unsigned char kSectionCFlag = 0x04;  // unused
constexpr unsigned char kSectionDFlag = 0x08;  // text 4, second part
constexpr int kSectionASize = 20;
constexpr int kSectionBSize = 27;
constexpr int kSectionCSize = 6;
constexpr int kSectionDSize = 38;
constexpr int kSectionBTextSize = 9;  // text 1 at 0, text 2 at 9 of section B

// The type-2 address at PosM: five bytes of group, one byte of detector.
constexpr int kAddressSize = 6;

// Characters a decoded text holds (without its terminator); a longer field
// is cut.
constexpr int kTextCapacity = 127;
