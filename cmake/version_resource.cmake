# VERSIONINFO resources for the Windows binaries.
#
# qx_version_resource(<target> "<FileDescription>")
#   gives <target> a version resource: FileVersion QX_VERSION and
#   ProductVersion QX_VERSION_TEXT from the version header (the latter carries
#   the commit id of a build from a tree that is not the tagged release, which
#   also sets the pre-release flag), ProductName "QX Panel Link", an
#   empty CompanyName, the given FileDescription and the file's own name. The
#   .rc is written at build time from generated/qx_version.h and compiled for
#   the target's link: by i686-w64-mingw32-windres into an object in preset
#   win32, by llvm-rc into a .res in win32-msvcabi.
#   Call it in the folder that defines <target>. Does nothing outside Windows.

function(qx_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
  if(QX_MSVCABI)
    # lld-link takes the compiled resources (.res) and merges them with the
    # manifest it embeds; a second resource object would collide with that.
    find_program(QX_LLVM_RC NAMES llvm-rc-14 llvm-rc REQUIRED)
    set(output ${gen}.res)
    # "--" ends the options: llvm-rc reads an absolute input path such as
    # /check/... as its /c option.
    set(compile ${QX_LLVM_RC} /no-preprocess /fo ${output} -- ${gen}.rc)
  else()
    find_program(QX_WINDRES NAMES ${CMAKE_RC_COMPILER} i686-w64-mingw32-windres REQUIRED)
    set(output ${gen}.obj)
    set(compile ${QX_WINDRES} -O coff -i ${gen}.rc -o ${output})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(file_type 1)  # VFT_APP
  else()
    set(file_type 2)  # VFT_DLL
  endif()
  set(header ${QX_VERSION_GEN}/qx_version.h)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DOUT=${gen}.rc -DDESCRIPTION=${description}
            -DFILE_NAME=$<TARGET_FILE_NAME:${target}> -DFILE_TYPE=${file_type}
            -P ${CMAKE_SOURCE_DIR}/cmake/version_resource_write.cmake
    COMMAND ${compile}
    DEPENDS ${header} qx_version ${CMAKE_SOURCE_DIR}/cmake/version_resource_write.cmake
    COMMENT "Version resource of ${target}"
    VERBATIM)
  set_source_files_properties(${output} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${output})
endfunction()
