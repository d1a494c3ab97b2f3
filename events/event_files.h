// The files of one event: the event record file, the message file, or the
// message profiles in their place (WriteMsgToIni).
#pragma once

#include <cstdio>

#include "events/decoder.h"

// Writes "<alarm number>\n<message text>\n0\n0\n0\n0\n" as the whole of the
// new file `file` at `path` and closes it. Without a file (no free name)
// nothing is written; a file that cannot be written completely (a full
// disk) is removed again, so no cut record stays behind. True when the file
// was written.
bool WriteEventRecordFile(const EventRecord& record, std::FILE* file, const char* path);

// Writes the message file as WriteEventRecordFile writes its file: the
// message text, the section line "[Messages]", and the message lines of the
// record's layout.
bool WriteMessageFile(const EventRecord& record, std::FILE* file, const char* path);

// The message profiles of one event that could not be written, by name.
struct UnwrittenProfiles {
  const char* names[3];
  int count;
};

// Writes the event's message text into section "Messages" of qxamsg.ini
// under its alarm number, and with Write2ndMsgToIni its two parts into
// qxamsg1.ini and qxamsg2.ini.
UnwrittenProfiles WriteMessageProfiles(const EventRecord& record);

// `text` with every blank removed that is directly followed by another
// blank, cut to outSize including the terminator.
void CompactBlanks(const char* text, char* out, unsigned outSize);
