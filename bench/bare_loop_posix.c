/* The receive loop's floor: only what the receiver must do on the line, with
 * nothing of the plug-in. The port opened and set up as the host's port
 * (raw, 9600 baud 8N1, no flow control), one byte per bounded read of 10 ms,
 * a 1 ms pause after a read that brought nothing; on STX the length byte and
 * up to length + 1 bytes until the first empty read, then the 20 ms pause
 * and an ACK; a DLE followed by "?" gets an ENQ after the pause; an ENQ
 * gets nothing. Sends the initialisation frame at start, as the receiver.
 *
 * qx_bare_loop DEVICE   (ends when the line hangs up) */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kReadTimeoutMs = 10, kReplyPauseMs = 20, kIdlePauseMs = 1 };
enum { kEnq = 0x05, kAck = 0x06, kStx = 0x02, kDle = 0x10 };

static const unsigned char kInitFrame[14] = {0x02, 0x0C, 0x0A, 0xBE, 0x11, 0x00, 0x00,
                                             0x80, 0x00, 0x00, 0x00, 0x01, 0x03, 0x2B};
static int port = -1;
static int hungUp = 0;

/* 1 with the byte, 0 after the time-out (or when the line hung up). */
static int ReadByte(unsigned char* out) {
  struct pollfd p = {port, POLLIN, 0};
  if (poll(&p, 1, kReadTimeoutMs) <= 0) return 0;
  if ((p.revents & POLLIN) && read(port, out, 1) == 1) return 1;
  if (p.revents & (POLLHUP | POLLERR)) hungUp = 1;
  return 0;
}

static void Pause(int milliseconds) {
  struct timespec wait = {0, milliseconds * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

static void Send(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    while (write(port, bytes + i, 1) != 1) Pause(1);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: qx_bare_loop DEVICE\n");
    return 2;
  }
  port = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct termios tio;
  if (port < 0 || tcgetattr(port, &tio) != 0) {
    perror(argv[1]);
    return 1;
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD | CS8;
  tio.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS);
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  if (tcsetattr(port, TCSANOW, &tio) != 0) {
    perror(argv[1]);
    return 1;
  }
  Send(kInitFrame, sizeof kInitFrame);
  unsigned char buffer[2 + 256];
  while (!hungUp) {
    if (!ReadByte(&buffer[0])) {
      Pause(kIdlePauseMs);
      continue;
    }
    if (buffer[0] == kDle) {
      if (ReadByte(&buffer[1]) && buffer[1] == '?') {
        static const unsigned char enq = kEnq;
        Pause(kReplyPauseMs);
        Send(&enq, 1);
      }
    } else if (buffer[0] == kStx && ReadByte(&buffer[1])) {
      const int length = buffer[1];
      int received = 0;
      while (received < length + 1 && ReadByte(&buffer[2 + received])) ++received;
      static const unsigned char ack = kAck;
      Pause(kReplyPauseMs);
      Send(&ack, 1);
    }
  }
  return 0;
}
