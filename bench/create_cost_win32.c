/* What creating one new file costs, by how many files its folder already
 * holds: the part of an event's delivery that can grow with LOG. Fills a
 * scratch folder step by step to each given count and times, at each, the
 * exclusive creation (CREATE_NEW, as the plug-in takes an event file's name)
 * of kProbes new names, each closed and deleted again so the count stays.
 * One line per count: "<files> <median us> <p90 us>".
 *   qx_create_cost.exe FOLDER COUNT...   (counts ascending; FOLDER empty)
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

enum { kProbes = 200 };

static int CompareDoubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

/* Creates FOLDER\<8 hex digits>.ALR; the name's number is `n`. */
static HANDLE CreateNumbered(const char* folder, unsigned long n, char* path, size_t size) {
  snprintf(path, size, "%s\\%08lX.ALR", folder, n);
  return CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: qx_create_cost.exe FOLDER COUNT...\n");
    return 2;
  }
  const char* folder = argv[1];
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  unsigned long files = 0;
  char path[MAX_PATH];
  for (int i = 2; i < argc; ++i) {
    const unsigned long wanted = strtoul(argv[i], NULL, 10);
    for (; files < wanted; ++files) {
      HANDLE h = CreateNumbered(folder, files, path, sizeof path);
      if (h == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot create %s (error %lu)\n", path, GetLastError());
        return 1;
      }
      CloseHandle(h);
    }
    double us[kProbes];
    for (int p = 0; p < kProbes; ++p) {
      /* Names above every filled one, as a burst's stamps run ahead. */
      LARGE_INTEGER start, end;
      QueryPerformanceCounter(&start);
      HANDLE h = CreateNumbered(folder, 0x80000000UL + (unsigned long)p, path, sizeof path);
      QueryPerformanceCounter(&end);
      if (h == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot create %s (error %lu)\n", path, GetLastError());
        return 1;
      }
      CloseHandle(h);
      DeleteFileA(path);
      us[p] = (double)(end.QuadPart - start.QuadPart) * 1e6 / (double)frequency.QuadPart;
    }
    qsort(us, kProbes, sizeof us[0], CompareDoubles);
    printf("%lu %.1f %.1f\n", files, us[kProbes / 2], us[kProbes * 9 / 10]);
    fflush(stdout);
  }
  return 0;
}
