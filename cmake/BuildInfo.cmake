# The program's version and build moment are stamped at every build, not at configure time,
# so that a rebuild after a commit or an edit reports what was really built. The Debian
# package reads its version from the same stamp (package_version.txt), so the two agree.
set(SKRIBEL_BUILD_INFO_CPP ${CMAKE_BINARY_DIR}/generated/build_info.cpp)
set(SKRIBEL_PACKAGE_VERSION_FILE ${CMAKE_BINARY_DIR}/generated/package_version.txt)
# On Windows the version resource carries the same revision (build_info_rc.h, which the
# program's .rc includes).
set(SKRIBEL_BUILD_INFO_RC_H ${CMAKE_BINARY_DIR}/generated/build_info_rc.h)
set(rc_header_output "")
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(rc_header_output ${SKRIBEL_BUILD_INFO_RC_H})
endif()
add_custom_target(skribel_build_info_stamp
  BYPRODUCTS ${SKRIBEL_BUILD_INFO_CPP} ${SKRIBEL_PACKAGE_VERSION_FILE} ${rc_header_output}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DPROJECT_VERSION=${PROJECT_VERSION}
          -DOUTPUT=${SKRIBEL_BUILD_INFO_CPP} -DPACKAGE_VERSION_OUTPUT=${SKRIBEL_PACKAGE_VERSION_FILE}
          -DRC_HEADER_OUTPUT=${rc_header_output} -DVENDOR=${SKRIBEL_VENDOR}
          -P ${CMAKE_SOURCE_DIR}/cmake/StampBuildInfo.cmake
  COMMENT "Stamping version and build time"
  VERBATIM)
add_library(skribel_build_info OBJECT ${SKRIBEL_BUILD_INFO_CPP})
# Its header is core/build_info.h.
target_link_libraries(skribel_build_info PRIVATE skribel_core)
add_dependencies(skribel_build_info skribel_build_info_stamp)
