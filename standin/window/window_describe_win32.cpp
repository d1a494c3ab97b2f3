// The registry's reading of a real window: its text from the screen.
#include <windows.h>

#include "standin/window/window_state.h"

namespace qxhost {

void DescribePlatform(CWindow* window, WindowInfo* info) {
  HWND hwnd = static_cast<HWND>(HandleOf(window));
  info->created = hwnd != nullptr;
  if (!hwnd) return;
  char text[1024];
  GetWindowTextA(hwnd, text, sizeof text);
  info->text = text;
}

}  // namespace qxhost
