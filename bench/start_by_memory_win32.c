/* What one batch start costs under Win32 by how much memory the starting
 * process has written: Wine creates a process by forking the caller, so the
 * start copies the caller's page tables and every page the caller writes
 * afterwards is copied once more. For each size: that many MiB allocated and
 * written, then kStarts starts of a batch file that ends at once (made as
 * the plug-in makes them: minimised, own console, own process group), each
 * followed by one write to every page and kPauseMs. One line per size:
 * "<MiB> <start median us> <writing the memory after it, median us>".
 *   qx_start_by_memory.exe MIB...   (in a scratch folder: writes QXPANELLINK.BAT)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum { kStarts = 30, kPauseMs = 30, kPage = 4096 };

static double NowUs(void) {
  LARGE_INTEGER frequency, count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return (double)count.QuadPart * 1e6 / (double)frequency.QuadPart;
}

static int CompareDoubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static void Start(void) {
  char line[] = "QXPANELLINK.BAT 8000 .\\LOG\\6B49D200.MSG 6B49D200";
  char title[sizeof line];
  memcpy(title, line, sizeof line);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.lpTitle = title;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  PROCESS_INFORMATION process;
  memset(&process, 0, sizeof process);
  if (CreateProcessA(NULL, line, NULL, NULL, FALSE, CREATE_NEW_PROCESS_GROUP | CREATE_NEW_CONSOLE,
                     NULL, NULL, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: qx_start_by_memory.exe MIB...\n");
    return 2;
  }
  FILE* batch = fopen("QXPANELLINK.BAT", "wb");
  if (!batch) return 1;
  fputs("@echo off\r\nexit 0\r\n", batch);
  fclose(batch);
  for (int a = 1; a < argc; ++a) {
    const int mib = atoi(argv[a]);
    const size_t size = (size_t)(mib < 0 ? 0 : mib) << 20;
    volatile char* memory = size ? (volatile char*)malloc(size) : NULL;
    if (size && !memory) return 1;
    for (size_t k = 0; k < size; k += kPage) memory[k] = 1;
    double starts[kStarts], writes[kStarts];
    for (int i = 0; i < kStarts; ++i) {
      const double from = NowUs();
      Start();
      const double started = NowUs();
      for (size_t k = 0; k < size; k += kPage) memory[k]++;
      starts[i] = started - from;
      writes[i] = NowUs() - started;
      Sleep(kPauseMs);
    }
    free((void*)memory);
    qsort(starts, kStarts, sizeof starts[0], CompareDoubles);
    qsort(writes, kStarts, sizeof writes[0], CompareDoubles);
    printf("%d %.1f %.1f\n", mib, starts[kStarts / 2], writes[kStarts / 2]);
  }
  return 0;
}
