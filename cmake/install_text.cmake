# Install-time helper of qx_install_text() (cmake/package.cmake): copies the
# text file qx_text_src to qx_text_dest under the install prefix with the line
# ends qx_text_eol (CRLF or LF), whatever line ends the source has.
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${qx_text_dest}")
if(NOT EXISTS "${qx_text_src}")
  message(FATAL_ERROR "${qx_text_src} is missing: ${qx_text_missing}")
endif()
file(READ "${qx_text_src}" content)
string(REPLACE "\r\n" "\n" content "${content}")
if(qx_text_eol STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" content "${content}")
endif()
message(STATUS "Installing: ${dest} (${qx_text_eol})")
file(WRITE "${dest}" "${content}")
if(qx_text_executable)
  file(CHMOD "${dest}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endif()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
