// The runtime pieces a Microsoft-ABI module needs when it is linked without
// Microsoft's C++ runtime: static constructors and destructors, operator
// new/delete and the floating-point marker. Compiled only into the modules of
// the Microsoft-ABI build.
#include "platform/msvcrt_runtime_msvcabi.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

using InitFunction = void(__cdecl*)();

}  // namespace

// The compiler puts a pointer to each module's static-initialisation function
// into .CRT$XCU; the linker orders the .CRT$XC* sections by name, so these two
// markers bracket them.
#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)
extern "C" __declspec(allocate(".CRT$XCA"))
    __attribute__((used)) const InitFunction qx_xc_a = nullptr;
extern "C" __declspec(allocate(".CRT$XCZ"))
    __attribute__((used)) const InitFunction qx_xc_z = nullptr;

// msvcrt's runner of such tables (skips null entries).
extern "C" void __cdecl _initterm(const InitFunction* first, const InitFunction* last);

void QxRunStaticConstructors() { _initterm(&qx_xc_a + 1, &qx_xc_z); }

// --- Module-local atexit list -----------------------------------------------
// Static destructors register here; they run on process detach, newest first.
// Most register from the entry point under the loader lock; a function-local
// static may register later from any thread, so each takes its slot with an
// interlocked increment.

namespace {

constexpr LONG kMaxExitFunctions = 64;
InitFunction g_exitFunctions[kMaxExitFunctions];
volatile LONG g_exitSlots = 0;  // slots handed out; may pass the capacity

}  // namespace

void QxRunExitFunctions() {
  LONG count = InterlockedExchange(&g_exitSlots, 0);
  if (count > kMaxExitFunctions) count = kMaxExitFunctions;
  while (count > 0) {
    InitFunction fn = g_exitFunctions[--count];
    g_exitFunctions[count] = nullptr;
    if (fn) fn();
  }
}

extern "C" int __cdecl atexit(InitFunction fn) {
  LONG slot = InterlockedIncrement(&g_exitSlots) - 1;
  if (slot >= kMaxExitFunctions) return -1;
  g_exitFunctions[slot] = fn;
  return 0;
}

// --- Heap -----------------------------------------------------------------------
// The module's own allocations, on msvcrt's heap; never freed by another module.

// Without exceptions every form answers nullptr when the heap is exhausted.

namespace std {
const nothrow_t nothrow{};
}  // namespace std

void* operator new(std::size_t size) { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size) { return std::malloc(size ? size : 1); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Marks that the module uses floating point (the compiler references it).
extern "C" int _fltused = 0x9875;
