/* The bare loop's system calls on POSIX (bare_loop.h): the port as the
 * host's port (raw, 9600 baud 8N1, no flow control), poll for the bounded
 * read, nanosleep for the pauses, open/write/close for the files and
 * posix_spawn for the batch, as the delivery starts it (a session of its
 * own, the standard descriptors on /dev/null, nothing else inherited). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "bench/bare_loop.h"

extern char** environ;

const char kFloorSeparator = '/';

static int g_port = -1;
static int g_ended = 0;

int FloorReadByte(unsigned char* out) {
  struct pollfd p = {g_port, POLLIN, 0};
  if (poll(&p, 1, kFloorReadTimeoutMs) <= 0) return 0;
  if ((p.revents & POLLIN) && read(g_port, out, 1) == 1) return 1;
  if (p.revents & (POLLHUP | POLLERR)) g_ended = 1;
  return 0;
}

int FloorLineEnded(void) { return g_ended; }

void FloorPause(int milliseconds) {
  struct timespec wait = {0, milliseconds * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

void FloorSend(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    while (write(g_port, bytes + i, 1) != 1) FloorPause(1);
}

int FloorCreateNew(const char* path, const char* bytes, size_t count) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  const int written = write(fd, bytes, count) == (ssize_t)count;
  return close(fd) == 0 && written ? 1 : -1;
}

void FloorAppend(const char* path, const char* bytes, size_t count) {
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (write(fd, bytes, count) != (ssize_t)count) fprintf(stderr, "short write to %s\n", path);
  close(fd);
}

/* Without a profile service of the system: the file read and written anew. */
void FloorWriteProfile(const char* file, const char* key, const char* value) {
  char content[4096];
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (read(fd, content, sizeof content) < 0) fprintf(stderr, "cannot read %s\n", file);
    close(fd);
  }
  const int length = snprintf(content, sizeof content, "[Messages]\n%s=%s\n", key, value);
  fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (write(fd, content, (size_t)length) != length) fprintf(stderr, "short write to %s\n", file);
  close(fd);
}

void FloorStartBatch(const char* bat, const char* alarm, const char* path, const char* stamp) {
  while (waitpid(-1, NULL, WNOHANG) > 0) {
  } /* the batches started before, once ended */
  if (access(bat, X_OK) != 0) return; /* no program: the start fails without a process */
  char* argv[] = {(char*)bat, (char*)alarm, (char*)path, stamp[0] ? (char*)stamp : NULL, NULL};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  posix_spawn(&pid, bat, &actions, &attr, argv, environ); /* a failed start is not reported */
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

static int OpenPort(const char* device) {
  g_port = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct termios tio;
  if (g_port < 0 || tcgetattr(g_port, &tio) != 0) return 0;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD | CS8;
  tio.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS);
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  return tcsetattr(g_port, TCSANOW, &tio) == 0;
}

int main(int argc, char** argv) {
  enum FloorWork work;
  const char* device;
  if (!FloorArguments(argc, argv, &work, &device)) {
    fprintf(stderr, "usage: qx_bare_loop [--deliver msg|ini] DEVICE\n");
    return 2;
  }
  if (!OpenPort(device)) {
    perror(device);
    return 1;
  }
  FloorServe(work);
  return 0;
}
