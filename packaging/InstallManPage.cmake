# Run by `cmake --install` and by CPack: fills in the manual page with the paths of this
# installation and installs it compressed, as Debian keeps manual pages. gzip -n leaves the
# name and time out of the file, so that the same page always gives the same bytes.
set(datadir "${SKRIBEL_DATADIR}")
set(docdir "${SKRIBEL_DOCDIR}")
set(mandir "${SKRIBEL_MAN_DESTINATION}")
foreach(dir datadir docdir mandir)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(CMAKE_INSTALL_FULL_DATADIR "${datadir}")
set(SKRIBEL_PROTOCOL_DOC "${docdir}/protocol.md")

file(MAKE_DIRECTORY "${SKRIBEL_MAN_WORK}")
configure_file("${SKRIBEL_MAN_SOURCE}" "${SKRIBEL_MAN_WORK}/skribel-companion.1" @ONLY)
execute_process(COMMAND "${GZIP}" -9 -n -f "${SKRIBEL_MAN_WORK}/skribel-companion.1"
  RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip of the manual page failed: ${gzipped}")
endif()
file(INSTALL "${SKRIBEL_MAN_WORK}/skribel-companion.1.gz"
  DESTINATION "${mandir}")
