# Binding a host built with Microsoft C++.
#
# qx_msabi_names()              the Microsoft/Itanium name pairs of the host
#                               classes and of CProcess, from their headers
# qx_msabi_module()             the plug-in module in the Microsoft C++ ABI
#                               (preset win32-msvcabi, toolchain msvcabi)
# qx_msabi_host_exports(TARGET) the g++-built stand-in host also exports its
#                               classes under their Microsoft names

find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(${CMAKE_CURRENT_LIST_DIR}/host_layout.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/msabi_host.cmake)
find_program(QX_CLANGXX NAMES clang++-14 REQUIRED)

set(QX_MSABI_GEN ${CMAKE_BINARY_DIR}/msabi)

function(qx_msabi_names)
  if(TARGET qx_msabi_names)
    return()
  endif()
  set(gen ${QX_MSABI_GEN})
  set(outputs ${gen}/Viroror_msabi_exports.def ${gen}/Viroror_msabi_thunks.cpp ${gen}/Viroror_msabi_import.def
              ${gen}/host_msabi_names.txt ${gen}/plugin_msabi_names.txt ${gen}/plugin_msabi_names.h)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/*.h ${CMAKE_SOURCE_DIR}/process/*.h)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/msabi_names.py --clang ${QX_CLANGXX}
            --source-dir ${CMAKE_SOURCE_DIR} --out-dir ${gen}
    COMMAND ${CMAKE_COMMAND} -E touch ${outputs}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/msabi_names.py ${headers} ${CMAKE_SOURCE_DIR}/platform/process.h
            ${CMAKE_SOURCE_DIR}/plugin/plugin_api.h
    COMMENT "Pairing the Microsoft and Itanium names of the exported classes"
    VERBATIM)
  add_custom_target(qx_msabi_names DEPENDS ${outputs})
endfunction()

function(qx_msabi_module)
  qx_msabi_names()
  find_program(QX_DLLTOOL NAMES llvm-dlltool-14 REQUIRED)
  set(gen ${QX_MSABI_GEN})
  set(mingw_lib ${QX_MSVCABI_LIBDIR})

  # Import libraries: the host's classes under their Microsoft names from
  # Viroror.exe, and the compiler helpers from ntdll.dll.
  add_custom_command(
    OUTPUT ${gen}/Viroror.lib
    COMMAND ${QX_DLLTOOL} -m i386 -D Viroror.exe -d ${gen}/Viroror_msabi_import.def -l ${gen}/Viroror.lib
    DEPENDS ${gen}/Viroror_msabi_import.def qx_msabi_names
    COMMENT "Import library of the host's Microsoft-named classes"
    VERBATIM)
  add_custom_command(
    OUTPUT ${gen}/ntdll_helpers.lib
    COMMAND ${QX_DLLTOOL} -m i386 -D ntdll.dll -d ${CMAKE_SOURCE_DIR}/cmake/msvcabi_ntdll.def -l ${gen}/ntdll_helpers.lib
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/msvcabi_ntdll.def
    COMMENT "Import library of ntdll's compiler helpers"
    VERBATIM)
  add_custom_target(qx_msabi_import_libs DEPENDS ${gen}/Viroror.lib ${gen}/ntdll_helpers.lib)

  # The whole module in one link: platform layer (Win32 backends plus the
  # start-up pieces), plug-in core and entry glue.
  qx_sources(platform_sources platform)
  qx_sources(module_sources plugin link events watchdog process ui)
  set(entry_sources ${module_sources})
  list(FILTER entry_sources INCLUDE REGEX "/plugin/dllmain_win32\\.cpp$")
  list(FILTER module_sources EXCLUDE REGEX "/plugin/dllmain_win32\\.cpp$")
  set(prelude "SHELL:-include ${CMAKE_SOURCE_DIR}/platform/msvcabi_prelude.h")

  # A stdcall function's dllexport names it "_DllMain@12" in this ABI; the
  # host looks for "DllMain". The entry handler's object loses its export
  # directive and cmake/msvcabi_module.def exports it under the plain name.
  find_program(QX_OBJCOPY NAMES llvm-objcopy-14 REQUIRED)
  add_library(qx_msabi_entry OBJECT ${entry_sources})
  target_compile_definitions(qx_msabi_entry PRIVATE QX_BUILDING_PLUGIN)
  target_compile_options(qx_msabi_entry PRIVATE ${prelude})
  add_custom_command(
    OUTPUT ${gen}/dllmain.obj
    COMMAND ${QX_OBJCOPY} --remove-section=.drectve $<TARGET_OBJECTS:qx_msabi_entry> ${gen}/dllmain.obj
    DEPENDS $<TARGET_OBJECTS:qx_msabi_entry>
    COMMENT "Entry handler without its decorated export"
    VERBATIM)

  add_library(QXPANELLINK MODULE ${platform_sources} ${module_sources} ${gen}/dllmain.obj
                                 ${CMAKE_SOURCE_DIR}/cmake/msvcabi_module.def)
  add_dependencies(QXPANELLINK qx_msabi_import_libs)
  target_compile_definitions(QXPANELLINK PRIVATE QX_BUILDING_PLUGIN)
  target_compile_options(QXPANELLINK PRIVATE ${prelude})
  target_link_libraries(QXPANELLINK PRIVATE ${gen}/Viroror.lib ${gen}/ntdll_helpers.lib
                        ${mingw_lib}/libmingwex.a ${mingw_lib}/libmsvcrt.a ${mingw_lib}/libkernel32.a
                        ${mingw_lib}/libuser32.a)
  set_target_properties(QXPANELLINK PROPERTIES PREFIX "" OUTPUT_NAME QXPANELLINK SUFFIX ".DLL")
  qx_host_layout_check(QXPANELLINK i686-pc-windows-msvc)
endfunction()

function(qx_msabi_host_exports target)
  qx_msabi_names()
  set(gen ${QX_MSABI_GEN})
  target_sources(${target} PRIVATE ${gen}/Viroror_msabi_thunks.cpp ${gen}/Viroror_msabi_exports.def)
  target_compile_definitions(${target} PRIVATE QX_BUILDING_HOST)
  add_dependencies(${target} qx_msabi_names)
endfunction()
