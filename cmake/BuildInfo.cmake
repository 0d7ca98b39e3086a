# The program's version and build moment are stamped at every build, not at configure time,
# so that a rebuild after a commit or an edit reports what was really built.
set(SKRIBEL_BUILD_INFO_CPP ${CMAKE_BINARY_DIR}/generated/build_info.cpp)
add_custom_target(skribel_build_info_stamp
  BYPRODUCTS ${SKRIBEL_BUILD_INFO_CPP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${SKRIBEL_BUILD_INFO_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/StampBuildInfo.cmake
  COMMENT "Stamping version and build time"
  VERBATIM)
add_library(skribel_build_info OBJECT ${SKRIBEL_BUILD_INFO_CPP})
target_include_directories(skribel_build_info PRIVATE ${CMAKE_SOURCE_DIR}/src)
add_dependencies(skribel_build_info skribel_build_info_stamp)
