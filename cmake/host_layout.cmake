# The host classes' layout contract, checked at build time in every Win32
# build (either C++ ABI):
#   host/host_layout_check.cpp   static_asserts on the class sizes
#   host/host_vtable_slots.txt   the vtable slots, compared by
#                                cmake/host_vtable_check.py with the layout
#                                clang gives for this build's target
#
# qx_host_layout_check(TARGET TRIPLE) compiles the size checks into TARGET and
# makes it wait for the slot check of TRIPLE.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(QX_CLANGXX NAMES clang++-14 REQUIRED)

function(qx_host_layout_check target triple)
  set(stamp ${CMAKE_BINARY_DIR}/host_layout/vtable_slots_${triple}.ok)
  if(NOT TARGET qx_host_vtable_check_${triple})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/*.h)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host_layout
      COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/host_vtable_check.py --clang ${QX_CLANGXX}
              --target ${triple} --source-dir ${CMAKE_SOURCE_DIR}
              --table ${CMAKE_SOURCE_DIR}/host/host_vtable_slots.txt --stamp ${stamp}
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/host_vtable_check.py ${CMAKE_SOURCE_DIR}/host/host_vtable_slots.txt
              ${headers}
      COMMENT "Checking the host classes' vtable slots (${triple})"
      VERBATIM)
    add_custom_target(qx_host_vtable_check_${triple} DEPENDS ${stamp})
  endif()
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/host/host_layout_check.cpp)
  add_dependencies(${target} qx_host_vtable_check_${triple})
endfunction()
