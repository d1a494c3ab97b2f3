# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE of
# cmake/package.cmake): names the archive after the version text of the
# build (generated/qx_version.h), and fixes the times that would differ
# between two builds of one commit.
#
# SOURCE_DATE_EPOCH, unless given, is the commit's time (0 outside a git
# tree). cpack gives it to every file in the archive; strip, which the
# install runs on each program, writes it as the PE time stamp.
file(STRINGS "${CPACK_QX_VERSION_HEADER}" qx_text_line REGEX "^#define QX_VERSION_TEXT ")
if(NOT qx_text_line MATCHES "\"([^\"]+)\"")
  message(FATAL_ERROR "${CPACK_QX_VERSION_HEADER}: no QX_VERSION_TEXT; build the tree first")
endif()
set(CPACK_PACKAGE_FILE_NAME "qxpanellink-${CMAKE_MATCH_1}-${CPACK_QX_PACKAGE_SYSTEM}")

if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(qx_epoch 0)
  find_program(QX_GIT git)
  if(QX_GIT)
    execute_process(COMMAND ${QX_GIT} -C "${CPACK_QX_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE qx_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE qx_git_rc ERROR_QUIET)
    if(qx_git_rc EQUAL 0 AND qx_commit_time MATCHES "^[0-9]+$")
      set(qx_epoch ${qx_commit_time})
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${qx_epoch})
endif()
