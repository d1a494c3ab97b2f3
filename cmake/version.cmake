# The product's version: project(VERSION) is the one source. A build from a
# tree that is not the tagged release (tag v<version>, clean) says so with its
# commit id, e.g. "1.0.0+g1a2b3c4" or "1.0.0+g1a2b3c4.dirty".
#
# qx_version_header() writes ${CMAKE_BINARY_DIR}/generated/qx_version.h at
# every build (rewritten only when the text changes) and adds the folder to the
# include path.

set(QX_VERSION_GEN ${CMAKE_BINARY_DIR}/generated)

function(qx_version_header)
  if(TARGET qx_version)
    return()
  endif()
  add_custom_target(qx_version
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT=${QX_VERSION_GEN}/qx_version.h
            -DVERSION=${PROJECT_VERSION} -DMAJOR=${PROJECT_VERSION_MAJOR} -DMINOR=${PROJECT_VERSION_MINOR}
            -DPATCH=${PROJECT_VERSION_PATCH} -P ${CMAKE_SOURCE_DIR}/cmake/version_write.cmake
    BYPRODUCTS ${QX_VERSION_GEN}/qx_version.h
    COMMENT "Version text"
    VERBATIM)
  include_directories(${QX_VERSION_GEN})
endfunction()
