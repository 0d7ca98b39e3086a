# The libraries that Debian ships for Linux only, for a Windows build: libqrencode, libpng and
# libsodium built from Debian's source packages (fetched into .cache/debian-sources by
# `scripts/setup test`), GoogleTest from the sources of Debian's googletest package, zlib from
# libz-mingw-w64-dev, and Boost's header-only Asio and Beast from libboost-dev. They keep the
# names that find_package gives them on Linux: PNG::PNG, PkgConfig::QRENCODE, PkgConfig::SODIUM,
# Boost::headers, GTest::gtest, GTest::gtest_main, GTest::gmock.
set(SKRIBEL_DEBIAN_SOURCES "${PROJECT_SOURCE_DIR}/.cache/debian-sources" CACHE PATH
  "Where scripts/setup put the Debian source packages that the Windows build compiles")
set(SKRIBEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
  "GoogleTest's sources (Debian: googletest)")

# skribel_debian_source(<variable> <source package>): the folder of the package's upstream
# tarball, unpacked once into the build tree.
function(skribel_debian_source variable package)
  file(GLOB tarball "${SKRIBEL_DEBIAN_SOURCES}/${package}_*.orig.tar.*")
  if(NOT tarball)
    message(FATAL_ERROR "No Debian source of ${package} in ${SKRIBEL_DEBIAN_SOURCES}: "
      "run scripts/setup test")
  endif()
  get_filename_component(name "${tarball}" NAME)
  set(unpacked "${CMAKE_BINARY_DIR}/debian-sources/${name}")
  if(NOT EXISTS "${unpacked}/.unpacked")
    file(REMOVE_RECURSE "${unpacked}")
    file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${unpacked}")
    file(TOUCH "${unpacked}/.unpacked")
  endif()
  file(GLOB top LIST_DIRECTORIES true "${unpacked}/*")
  list(FILTER top EXCLUDE REGEX "/\\.unpacked$")
  set(${variable} "${top}" PARENT_SCOPE)
endfunction()

skribel_debian_source(QRENCODE_SOURCE qrencode)
skribel_debian_source(LIBPNG_SOURCE libpng1.6)
skribel_debian_source(LIBSODIUM_SOURCE libsodium)

# Boost's headers alone, without the rest of /usr/include, whose Linux headers would shadow
# MinGW's.
set(boost_root "${CMAKE_BINARY_DIR}/boost-headers")
file(MAKE_DIRECTORY "${boost_root}")
file(CREATE_LINK /usr/include/boost "${boost_root}/boost" SYMBOLIC)
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
target_include_directories(Boost::headers SYSTEM INTERFACE "${boost_root}")
# Asio speaks Winsock.
target_compile_definitions(Boost::headers INTERFACE BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/windows-libraries windows-libraries)
