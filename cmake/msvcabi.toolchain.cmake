# Cross build of the plug-in module in the Microsoft C++ ABI: clang in
# Microsoft mode against the mingw-w64 headers, linked by lld-link against
# mingw's import libraries. No Microsoft runtime: the few pieces a DLL needs
# come from platform/*_msvcabi.cpp. Only the plug-in module is built here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QX_MSVCABI ON CACHE BOOL "Build the plug-in module in the Microsoft C++ ABI" FORCE)

set(QX_MSVCABI_TARGET i686-pc-windows-msvc)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${QX_MSVCABI_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${QX_MSVCABI_TARGET})
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "")
set(CMAKE_RC_COMPILER llvm-rc-14 CACHE FILEPATH "")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(QX_MINGW_ROOT /usr/i686-w64-mingw32)
set(QX_MINGW_GCC_INCLUDE /usr/lib/gcc/i686-w64-mingw32/12-win32/include)
set(QX_MSVCABI_LIBDIR ${QX_MINGW_ROOT}/lib)

# The mingw headers in Microsoft mode: _X86_ for the architecture branches and
# a GNU version so that their attribute syntax suits clang (the data-import
# macro they then leave undefined comes from platform/msvcabi_prelude.h).
set(_qx_flags
    "-D_X86_=1 -fgnuc-version=12.2"
    "-fno-exceptions -fno-rtti -fno-threadsafe-statics"
    "-isystem ${QX_MINGW_GCC_INCLUDE}/c++ -isystem ${QX_MINGW_GCC_INCLUDE}/c++/i686-w64-mingw32"
    "-isystem /usr/share/mingw-w64/include")
string(JOIN " " _qx_flags ${_qx_flags})
set(CMAKE_C_FLAGS_INIT "${_qx_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_qx_flags}")

# Nothing of Microsoft's runtime: no default libraries, no runtime selection.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(_qx_link "-fuse-ld=lld -nostdlib -Wl,/safeseh:no -Wl,/nodefaultlib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_qx_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_qx_link}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_qx_link}")

set(CMAKE_FIND_ROOT_PATH ${QX_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
