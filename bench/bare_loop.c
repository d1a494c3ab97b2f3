/* The bare loop's line protocol and the work per frame (bare_loop.h). */
#include "bench/bare_loop.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

enum { kEnq = 0x05, kAck = 0x06, kStx = 0x02, kDle = 0x10 };
/* The event telegram's marks and class, and where its texts begin. */
enum { kMarkAt = 4, kMark = 0x03, kMark2At = 9, kMark2 = 0x11, kClassAt = 10, kTextAt = 13 };
/* Names of a kind stepped over before the file is given up. */
enum { kMaxStampTries = 100000 };

static const unsigned char kInitFrame[14] = {0x02, 0x0C, 0x0A, 0xBE, 0x11, 0x00, 0x00,
                                             0x80, 0x00, 0x00, 0x00, 0x01, 0x03, 0x2B};
static const char kBatchFile[] = "QXPANELLINK.BAT";
static const char kAlarmNumber[] = "8000";

static char g_logPath[64];
/* Per kind (record file, message file): the stamp after the last one taken,
 * where the next search starts while the clock is behind it. */
static long long g_nextStamp[2];

int FloorArguments(int argc, char** argv, enum FloorWork* work, const char** port) {
  *work = kFloorReceiveOnly;
  if (argc == 4 && strcmp(argv[1], "--deliver") == 0) {
    if (strcmp(argv[2], "msg") == 0)
      *work = kFloorMessageFiles;
    else if (strcmp(argv[2], "ini") == 0)
      *work = kFloorMessageProfiles;
    else
      return 0;
    *port = argv[3];
    return 1;
  }
  *port = argc == 2 ? argv[1] : NULL;
  return argc == 2;
}

/* The day's traffic log, named once at start (the floor checks no day). */
static void NameTrafficLog(void) {
  const time_t now = time(NULL);
  const struct tm* today = localtime(&now);
  snprintf(g_logPath, sizeof g_logPath, "log%cQXPANELLINK_%02d%02d.LOG", kFloorSeparator,
           today ? today->tm_mday : 1, today ? today->tm_mon + 1 : 1);
}

/* The frame's bytes as the traffic log holds them: "%02X " each, a line feed. */
static void AppendDump(const unsigned char* frame, int length) {
  static const char kHex[] = "0123456789ABCDEF";
  char dump[3 * 258 + 2];
  size_t used = 0;
  for (int i = 0; i < length; ++i) {
    dump[used++] = kHex[frame[i] >> 4];
    dump[used++] = kHex[frame[i] & 0x0F];
    dump[used++] = ' ';
  }
  dump[used++] = '\n';
  FloorAppend(g_logPath, dump, used);
}

/* Creates ".\LOG\<stamp>.<ext>" with `content` under the first free stamp
 * from the clock (or from the last stamp taken, while the clock is behind
 * it) on; `path` and `stamp` name the file meant, created or not. */
static void CreateStamped(int kind, const char* ext, const char* content, char* path,
                          size_t pathSize, char* stamp) {
  for (int i = 0; i <= kMaxStampTries; ++i) {
    long long base = (long long)time(NULL);
    if (g_nextStamp[kind] > base) base = g_nextStamp[kind];
    snprintf(stamp, 12, "%08X", (unsigned)((unsigned long long)(base + i) & 0xFFFFFFFFu));
    snprintf(path, pathSize, ".%cLOG%c%s.%s", kFloorSeparator, kFloorSeparator, stamp, ext);
    const int created = FloorCreateNew(path, content, strlen(content));
    if (created != 0) {
      if (created > 0) g_nextStamp[kind] = base + i + 1;
      return;
    }
  }
}

static void WriteQuoted(const char* file, const char* text) {
  char value[300];
  snprintf(value, sizeof value, "%c%s%c", 0x22, text, 0x22);
  FloorWriteProfile(file, kAlarmNumber, value);
}

/* The event's files and its batch start; `text` stands for the decoded text. */
static void Deliver(enum FloorWork work, const char* text) {
  char content[600], record[32], recordStamp[12];
  snprintf(content, sizeof content, "%s\n%s\n%d\n%d\n%d\n%d\n", kAlarmNumber, text, 0, 0, 0, 0);
  CreateStamped(0, "ALR", content, record, sizeof record, recordStamp);
  if (work == kFloorMessageProfiles) {
    char head[16];
    snprintf(head, sizeof head, "%.14s", text);
    WriteQuoted("qxamsg.ini", text);
    WriteQuoted("qxamsg1.ini", head);
    WriteQuoted("qxamsg2.ini", strlen(text) > 15 ? text + 15 : "");
    FloorStartBatch(kBatchFile, kAlarmNumber, record, "");
    return;
  }
  char message[32], stamp[12];
  snprintf(content, sizeof content, "%s\n[Messages]\nMsg1=%s\n", text, text);
  CreateStamped(1, "MSG", content, message, sizeof message, stamp);
  FloorStartBatch(kBatchFile, kAlarmNumber, message, stamp);
}

static int IsEventFrame(const unsigned char* frame, int length) {
  return length > kTextAt && frame[kMarkAt] == kMark && frame[kMark2At] == kMark2 &&
         frame[kClassAt] != 0;
}

/* The frame's bytes after the event header but its control bytes (the
 * fields' padding). */
static void TextOf(const unsigned char* frame, int length, char* text) {
  int used = 0;
  for (int i = kTextAt; i < length; ++i)
    if (frame[i] >= 0x20) text[used++] = (char)frame[i];
  text[used] = '\0';
}

/* After STX: the length byte and the frame's bytes, the work, the ACK. */
static void ServeFrame(enum FloorWork work, unsigned char* frame) {
  static const unsigned char ack = kAck;
  if (!FloorReadByte(&frame[1])) return;
  const int length = frame[1];
  int received = 0;
  while (received < length + 1 && FloorReadByte(&frame[2 + received])) ++received;
  const int counted = 2 + received;
  if (work != kFloorReceiveOnly) AppendDump(frame, counted);
  FloorPause(kFloorReplyPauseMs);
  if (work != kFloorReceiveOnly && IsEventFrame(frame, counted)) {
    char text[260];
    TextOf(frame, counted, text);
    Deliver(work, text);
  }
  FloorSend(&ack, 1);
}

void FloorServe(enum FloorWork work) {
  static const unsigned char enq = kEnq;
  unsigned char frame[2 + 256];
  NameTrafficLog();
  FloorSend(kInitFrame, sizeof kInitFrame);
  while (!FloorLineEnded()) {
    if (!FloorReadByte(&frame[0])) {
      FloorPause(kFloorIdlePauseMs);
      continue;
    }
    if (frame[0] == kDle) {
      if (FloorReadByte(&frame[1]) && frame[1] == '?') {
        FloorPause(kFloorReplyPauseMs);
        FloorSend(&enq, 1);
      }
    } else if (frame[0] == kStx) {
      ServeFrame(work, frame);
    }
  }
}
