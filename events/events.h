// Event telegrams: decoding a received frame into an event and passing it on.
#pragma once

#include <cstdint>

class StatusSink;

// Called by the receiver with the 1,024-byte receive buffer of one frame
// (STX at offset 0; bytes beyond the frame read as 0). Returns 1 for every
// frame, so the receiver acknowledges it.
int HandleEventTelegram(const char* buffer, StatusSink* sink);
