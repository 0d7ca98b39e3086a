# Read by cpack when it makes the package: the version is the one stamped with the program at
# its last build (cmake/StampBuildInfo.cmake). A Debian upstream version holds no hyphen, so
# the "-dirty" of a build with local changes becomes the Debian revision, and the whole version
# still ends in the program's own: 0.1.0~git20261217092653.1a2b3c4-dirty.
if(NOT EXISTS "${CPACK_SKRIBEL_PACKAGE_VERSION_FILE}")
  message(FATAL_ERROR "No version stamp at ${CPACK_SKRIBEL_PACKAGE_VERSION_FILE}: build first")
endif()
file(STRINGS "${CPACK_SKRIBEL_PACKAGE_VERSION_FILE}" stamped LIMIT_COUNT 1)
set(CPACK_PACKAGE_VERSION "${stamped}")
if(stamped MATCHES "^(.+)-(dirty)$")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_RELEASE "${CMAKE_MATCH_2}")
else()
  set(CPACK_DEBIAN_PACKAGE_VERSION "${stamped}")
endif()
