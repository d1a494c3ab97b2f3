// qxwindows TITLE: lists the top-level window titled TITLE and its child
// windows, one line each, for the windowed tests under a virtual display:
//   top|CLASS|TEXT|x,y,width,height|visible        (screen coordinates)
//   child|CLASS|TEXT|x,y,width,height|cx,cy|visible
// where a child's rectangle is relative to its parent's client area and
// cx,cy is its centre on the screen (where a click lands). Exit code 1 when
// no such window exists.
#include <windows.h>

#include <cstdio>

namespace {

void Text(HWND hwnd, char* out, int size) {
  out[0] = '\0';
  // WM_GETTEXT also reads controls of another process (GetWindowText would not).
  SendMessageTimeoutA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(out),
                      SMTO_ABORTIFHUNG, 2000, nullptr);
  out[size - 1] = '\0';
}

BOOL CALLBACK PrintChild(HWND hwnd, LPARAM) {
  char cls[64];
  char text[1024];
  GetClassNameA(hwnd, cls, sizeof cls);
  Text(hwnd, text, sizeof text);
  RECT r;
  GetWindowRect(hwnd, &r);
  POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  std::printf("child|%s|%s|%ld,%ld,%ld,%ld|%ld,%ld|%d\n", cls, text, r.left, r.top,
              r.right - r.left, r.bottom - r.top, centre.x, centre.y,
              IsWindowVisible(hwnd) ? 1 : 0);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qxwindows TITLE\n");
    return 2;
  }
  HWND top = FindWindowA(nullptr, argv[1]);
  if (!top) return 1;
  char cls[64];
  char text[1024];
  GetClassNameA(top, cls, sizeof cls);
  Text(top, text, sizeof text);
  RECT r;
  GetWindowRect(top, &r);
  std::printf("top|%s|%s|%ld,%ld,%ld,%ld|%d\n", cls, text, r.left, r.top, r.right - r.left,
              r.bottom - r.top, IsWindowVisible(top) ? 1 : 0);
  EnumChildWindows(top, PrintChild, 0);
  std::fflush(stdout);
  return 0;
}
