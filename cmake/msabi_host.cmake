# qx_msabi_host_program(): qxhost-msabi, the stand-in host's core built in the
# Microsoft C++ ABI with the product module's toolchain (preset
# win32-msvcabi): the host classes from host/ compiled and exported by the
# compiler, no C++ library, the same start-up pieces as the module.
#
# The product module imports its host's members from "Viroror.exe", and the
# loader binds an import to a loaded module by its file name: the program is
# therefore bin/qxhost-msabi/Viroror.exe, in a folder of its own.

function(qx_msabi_host_program)
  set(gen ${QX_MSABI_GEN})
  set(mingw_lib ${QX_MSVCABI_LIBDIR})
  qx_sources(platform_sources platform)
  # The DLL's loader entry stays out; the program has its own.
  list(FILTER platform_sources EXCLUDE REGEX "/platform/msvcrt_startup_msvcabi\\.cpp$")
  file(GLOB host_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/msabihost/*.cpp)
  # The stand-in's parts that need no C++ library.
  set(standin_sources standin/serial/comm_mode.cpp standin/program/console_win32.cpp
                      standin/files/dos_file.cpp standin/files/user_profile.cpp
                      standin/pipe/overlapped_win32.cpp standin/pipe/pipe_support.cpp
                      standin/pipe/pipe_win32.cpp standin/pipe/pipe_requests.cpp
                      standin/serial/comm_port.cpp standin/serial/comm_port_win32.cpp
                      standin/program/status_output.cpp standin/program/message_loop_win32.cpp
                      standin/program/module_abi.cpp
                      standin/window/window_common.cpp standin/window/window_list.cpp
                      standin/window/window_win32.cpp)
  list(TRANSFORM standin_sources PREPEND ${CMAKE_SOURCE_DIR}/)

  add_executable(qxhost-msabi ${host_sources} ${standin_sources} ${platform_sources})
  add_dependencies(qxhost-msabi qx_msabi_import_libs)
  target_compile_definitions(qxhost-msabi PRIVATE QX_BUILDING_HOST)
  target_compile_options(qxhost-msabi PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/platform/msvcabi_prelude.h")
  # The host's headers keep fields that this host stores and never reads
  # (CUserProfile's mode), which clang reports.
  target_compile_options(qxhost-msabi PRIVATE -Wno-unused-private-field)
  target_link_libraries(qxhost-msabi PRIVATE ${gen}/ntdll_helpers.lib ${mingw_lib}/libmingwex.a
                        ${mingw_lib}/libmsvcrt.a ${mingw_lib}/libkernel32.a ${mingw_lib}/libuser32.a
                        ${mingw_lib}/libgdi32.a)
  set(out ${CMAKE_BINARY_DIR}/bin/qxhost-msabi)
  target_link_options(qxhost-msabi PRIVATE -Wl,/entry:mainCRTStartup -Wl,/subsystem:console
                      -Wl,/implib:${CMAKE_BINARY_DIR}/lib/qxhost-msabi/Viroror.lib)
  set_target_properties(qxhost-msabi PROPERTIES OUTPUT_NAME Viroror SUFFIX ".exe" RUNTIME_OUTPUT_DIRECTORY ${out})
  qx_version_resource(qxhost-msabi "QX Panel Link host core in the Microsoft C++ ABI, for testing the product module")
  qx_host_layout_check(qxhost-msabi i686-pc-windows-msvc)
endfunction()
