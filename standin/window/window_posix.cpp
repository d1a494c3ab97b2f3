// The window classes on POSIX: windows without a screen. They keep what a
// screen window would show (window_common.cpp), so dialog logic runs and can
// be driven.
#include "standin/window/window_state.h"

namespace qxhost {

bool CreateScreenWindow(CWindow*, ScreenClass, int) { return true; }
void DestroyScreenWindow(CWindow*) {}
void ShowScreenText(CWindow*) {}
bool ReadScreenText(CWindow*, char*, unsigned, int*) { return false; }
void ShowScreenWindow(CWindow*, bool) {}
void FocusScreenWindow(CWindow*) {}
void DescribePlatform(CWindow*, WindowInfo*) {}

}  // namespace qxhost
