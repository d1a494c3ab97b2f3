/* The bare loop: the floor the end-to-end bench sets the host beside. One
 * program per flavour (qx_bare_loop, qx_bare_loop.exe): the line protocol
 * and the work per event in bare_loop.c, the system calls in
 * bare_loop_posix.c and bare_loop_win32.c.
 *
 * Without --deliver it does only what the receive loop must do on the line:
 * the port opened as the host's port, one byte per read of at most 10 ms, a
 * 1 ms pause after a read that brought nothing; on STX the length byte and up
 * to length + 1 bytes until the first empty read, then the 20 ms pause and
 * the ACK; a DLE followed by "?" gets an ENQ after the pause, an ENQ gets
 * nothing. It sends the initialisation frame at start, as the receiver.
 *
 * With --deliver msg (or ini) it also does, with the system's plain calls,
 * the work a frame asks for: the frame's dump appended to the day's traffic
 * log, then the pause, and for an event frame the event record file and the
 * message file (or the three message profiles), each file created
 * exclusively under the first free stamp, and the batch start with the
 * flags of the delivery's, all before the ACK. It does not decode: an event
 * frame is one with the event marks and a class other than 0 (the quiescent
 * state the default rules drop), its text is the frame's printable bytes
 * after the header, its alarm number always 8000. Neither mode checks the
 * day, polls the panel or clears a buffer.
 *
 * qx_bare_loop [--deliver msg|ini] PORT   (ends when the line ends) */
#ifndef QX_BENCH_BARE_LOOP_H
#define QX_BENCH_BARE_LOOP_H

#include <stddef.h>

enum FloorWork { kFloorReceiveOnly, kFloorMessageFiles, kFloorMessageProfiles };

enum { kFloorReadTimeoutMs = 10, kFloorReplyPauseMs = 20, kFloorIdlePauseMs = 1 };

/* What the command line asks for; 0 when it is not understood. */
int FloorArguments(int argc, char** argv, enum FloorWork* work, const char** port);

/* Serves the line until it ends. */
void FloorServe(enum FloorWork work);

/* --- The system's calls (bare_loop_posix.c, bare_loop_win32.c). */

/* 1 with a byte, 0 after the read time-out or once the line has ended. */
int FloorReadByte(unsigned char* out);
int FloorLineEnded(void);
void FloorSend(const unsigned char* bytes, size_t count);
void FloorPause(int milliseconds);

/* Creates `path` only if no file of that name exists, with `bytes` as its
 * content: 1 when created, 0 when the name is taken, -1 on any other failure. */
int FloorCreateNew(const char* path, const char* bytes, size_t count);
/* Appends to `path`, creating it when missing. */
void FloorAppend(const char* path, const char* bytes, size_t count);
/* Sets `key` of section "Messages" in the profile `file` to `value`. */
void FloorWriteProfile(const char* file, const char* key, const char* value);
/* Starts "<bat> <alarm> <path> <stamp>" detached, as the delivery does. */
void FloorStartBatch(const char* bat, const char* alarm, const char* path, const char* stamp);

extern const char kFloorSeparator; /* of paths: '/' or '\\' */

#endif
