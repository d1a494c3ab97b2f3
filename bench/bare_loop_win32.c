/* The receive loop's floor under Win32: only what the receiver must do on
 * the line, with nothing of the plug-in or the host. The COM port opened and
 * set up as the host's port (9600 baud 8N1, no flow control, DTR and RTS on,
 * COMMTIMEOUTS: a read ends after 10 ms), one byte per ReadFile, Sleep(1)
 * after a read that brought nothing; on STX the length byte and up to
 * length + 1 bytes until the first empty read, then Sleep(20) and an ACK; a
 * DLE followed by "?" gets an ENQ after the pause; an ENQ gets nothing.
 * Sends the initialisation frame at start, as the receiver.
 *
 * qx_bare_loop.exe COMn   (ends when a read or write fails; ended by the bench) */
#include <stdio.h>
#include <string.h>
#include <windows.h>

enum { kReadTimeoutMs = 10, kReplyPauseMs = 20, kIdlePauseMs = 1, kWriteTimeoutMs = 1000 };
enum { kEnq = 0x05, kAck = 0x06, kStx = 0x02, kDle = 0x10 };

static const unsigned char kInitFrame[14] = {0x02, 0x0C, 0x0A, 0xBE, 0x11, 0x00, 0x00,
                                             0x80, 0x00, 0x00, 0x00, 0x01, 0x03, 0x2B};
static HANDLE port = INVALID_HANDLE_VALUE;
static int failed = 0;

static int ReadByte(unsigned char* out) {
  DWORD got = 0;
  if (!ReadFile(port, out, 1, &got, NULL)) {
    failed = 1;
    return 0;
  }
  return got == 1;
}

static void Send(const unsigned char* bytes, DWORD count) {
  DWORD sent = 0;
  if (!WriteFile(port, bytes, count, &sent, NULL)) failed = 1;
}

int main(int argc, char** argv) {
  if (argc != 2 || strlen(argv[1]) > 16) {
    fprintf(stderr, "usage: qx_bare_loop COMn\n");
    return 2;
  }
  char device[32];
  snprintf(device, sizeof device, "\\\\.\\%s", argv[1]);
  port = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  DCB dcb;
  memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (port == INVALID_HANDLE_VALUE || !GetCommState(port, &dcb)) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  COMMTIMEOUTS timeouts;
  memset(&timeouts, 0, sizeof timeouts);
  timeouts.ReadTotalTimeoutConstant = kReadTimeoutMs;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  if (!SetCommState(port, &dcb) || !SetCommTimeouts(port, &timeouts)) {
    fprintf(stderr, "cannot set up %s\n", argv[1]);
    return 1;
  }
  Send(kInitFrame, sizeof kInitFrame);
  unsigned char buffer[2 + 256];
  while (!failed) {
    if (!ReadByte(&buffer[0])) {
      Sleep(kIdlePauseMs);
      continue;
    }
    if (buffer[0] == kDle) {
      if (ReadByte(&buffer[1]) && buffer[1] == '?') {
        static const unsigned char enq = kEnq;
        Sleep(kReplyPauseMs);
        Send(&enq, 1);
      }
    } else if (buffer[0] == kStx && ReadByte(&buffer[1])) {
      const int length = buffer[1];
      int received = 0;
      while (received < length + 1 && ReadByte(&buffer[2 + received])) ++received;
      static const unsigned char ack = kAck;
      Sleep(kReplyPauseMs);
      Send(&ack, 1);
    }
  }
  return 0;
}
