// The sizes of the host classes that the plug-in creates itself, on the stack,
// with new or as static objects (itself or as the base of its own
// subclasses): the host's constructors fill exactly this many bytes, so a
// header change that alters one breaks the binding with the real host.
// Compiled into every Win32 build of the module and of the host programs, in
// either C++ ABI; 32-bit Windows sizes. The vtable slots are checked by
// cmake/host_vtable_check.py against host/host_vtable_slots.txt.
#include "host/host.h"

static_assert(sizeof(void*) == 4, "the host contract is the 32-bit Windows one");

static_assert(sizeof(CUserProfile) == 280, "CUserProfile: the plug-in keeps it on the stack");
static_assert(sizeof(CCommPort) == 4, "CCommPort: the plug-in allocates it with new");
static_assert(sizeof(CDosFile) == 260, "CDosFile: a static object of the plug-in");
static_assert(sizeof(CWindow) == 16, "CWindow: the base of every window the plug-in creates");
static_assert(sizeof(CDialogWin) == 16, "CDialogWin: a static object of the plug-in");
static_assert(sizeof(CText) == 16, "CText: the base of CBlackText");
static_assert(sizeof(CBlackText) == 16, "CBlackText: static objects of the plug-in");
static_assert(sizeof(CEntryField) == 16, "CEntryField: the base of CSizedEF");
static_assert(sizeof(CSizedEF) == 16, "CSizedEF: static objects of the plug-in");
static_assert(sizeof(CPushButton) == 16, "CPushButton: the base of the plug-in's buttons");
