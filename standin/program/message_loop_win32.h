// The Win32 hosts' main thread between start and end: whether windows can
// come up at all, and the wait for the end that keeps the windows answering.
// No C++ library: the Microsoft-ABI host runs it too.
#pragma once

#include <windows.h>

namespace qxhost {

// Under Wine without an X display no window can come up, and trying starts
// Wine's desktop process, which lingers and keeps our output streams open:
// such a host runs without windows. (Windows itself always has a desktop.)
bool WindowsCanComeUp();

// Waits until `endEvent` is set or, when seconds > 0, that time has passed;
// with windows, their messages are dispatched meanwhile.
void WaitForEnd(HANDLE endEvent, bool windowed, double seconds);

}  // namespace qxhost
