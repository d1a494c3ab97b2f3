/* The bare loop's system calls under Win32 (bare_loop.h): the COM port as
 * the host's port (9600 baud 8N1, no flow control, DTR and RTS on, a read
 * ends after 10 ms), ReadFile of one byte, Sleep for the pauses, CreateFileA
 * and WriteFile for the files, WritePrivateProfileStringA for the profiles,
 * and CreateProcessA for the batch with the delivery's flags: minimised
 * without activation, a new console, a new process group, the command line
 * as the console title, both handles closed at once. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "bench/bare_loop.h"

enum { kWriteTimeoutMs = 1000 };

const char kFloorSeparator = '\\';

static HANDLE g_port = INVALID_HANDLE_VALUE;
static int g_failed = 0;

int FloorReadByte(unsigned char* out) {
  DWORD got = 0;
  if (!ReadFile(g_port, out, 1, &got, NULL)) {
    g_failed = 1;
    return 0;
  }
  return got == 1;
}

int FloorLineEnded(void) { return g_failed; }

void FloorPause(int milliseconds) { Sleep((DWORD)milliseconds); }

void FloorSend(const unsigned char* bytes, size_t count) {
  DWORD sent = 0;
  if (!WriteFile(g_port, bytes, (DWORD)count, &sent, NULL)) g_failed = 1;
}

int FloorCreateNew(const char* path, const char* bytes, size_t count) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS ? 0 : -1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes, (DWORD)count, &written, NULL) && written == count;
  return CloseHandle(file) && ok ? 1 : -1;
}

void FloorAppend(const char* path, const char* bytes, size_t count) {
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  if (!WriteFile(file, bytes, (DWORD)count, &written, NULL) || written != count)
    fprintf(stderr, "short write to %s\n", path);
  CloseHandle(file);
}

void FloorWriteProfile(const char* file, const char* key, const char* value) {
  WritePrivateProfileStringA("Messages", key, value, file);
}

void FloorStartBatch(const char* bat, const char* alarm, const char* path, const char* stamp) {
  char line[512], title[512];
  snprintf(line, sizeof line, "%s %s %s %s", bat, alarm, path, stamp);
  memcpy(title, line, sizeof title);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.lpTitle = title;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  PROCESS_INFORMATION process;
  memset(&process, 0, sizeof process);
  if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, CREATE_NEW_PROCESS_GROUP | CREATE_NEW_CONSOLE,
                      NULL, NULL, &startup, &process))
    return; /* a failed start is not reported */
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

static int OpenPort(const char* name) {
  char device[32];
  snprintf(device, sizeof device, "\\\\.\\%s", name);
  g_port = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  DCB dcb;
  memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (g_port == INVALID_HANDLE_VALUE || !GetCommState(g_port, &dcb)) return 0;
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
  timeouts.ReadTotalTimeoutConstant = kFloorReadTimeoutMs;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  return SetCommState(g_port, &dcb) && SetCommTimeouts(g_port, &timeouts);
}

int main(int argc, char** argv) {
  enum FloorWork work;
  const char* port;
  if (!FloorArguments(argc, argv, &work, &port) || strlen(port) > 16) {
    fprintf(stderr, "usage: qx_bare_loop [--deliver msg|ini] COMn\n");
    return 2;
  }
  if (!OpenPort(port)) {
    fprintf(stderr, "cannot open or set up %s\n", port);
    return 1;
  }
  FloorServe(work);
  return 0;
}
