// The line settings of a serial port as the host writes them in the profile:
// "baud/100,parity,data bits,stop bits", e.g. "96,N,8,1" is 9600 baud 8N1 and
// "1152,N,8,1" is 115200 baud 8N1. Parity is N (none), E (even), O (odd),
// M (mark) or S (space), in either case; data bits 5-8; stop bits 1, 1.5 or 2.
// Blanks around a field are allowed; nothing else is.
#pragma once

namespace qxhost {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct CommMode {
  long baud;  // bits per second
  Parity parity;
  int dataBits;  // 5-8
  StopBits stopBits;
};

// Parses `text`; returns false (leaving `out` untouched) when it is not a
// complete, valid mode.
bool ParseCommMode(const char* text, CommMode* out);

}  // namespace qxhost
