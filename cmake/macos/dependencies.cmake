# The libraries of the macOS compile check (tests/portability/check_macos_compile.py), given to
# the project's find_package() and pkg_check_modules() calls in place of a search. GoogleTest is
# built for macOS from the sources Debian ships; the others have no macOS build here and lend
# their headers, and the C ones an interface stub to link against.
#
# Debian's /usr/include holds those headers beside glibc's and Linux's. Each library gets a
# folder of its own in this build with links to its own headers and nothing else, so that
# <sys/epoll.h> or <features.h> cannot be found through it; the check then verifies, from the
# compiler's own record of what it read, that no other header of the host came in.
set(SKRIBEL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
set(SKRIBEL_LINK_STUBS ${CMAKE_BINARY_DIR}/link-stubs)

# skribel_macos_library(<target> <folder> [HEADER_ONLY] [STUB <Debian shared library>]
#                       HEADERS <path>...):
# an imported target whose include folder links to the given files or folders of
# /usr/include. A HEADER_ONLY library needs nothing more. With STUB it links a macOS interface
# stub (.tbd) that exports what the Debian build of the library exports, under the same names:
# a program links, though it could never run. Otherwise it links nothing and is marked
# SKRIBEL_HEADERS_ONLY: the programs that need it are compiled but not linked.
function(skribel_macos_library target folder)
  cmake_parse_arguments(ARG "HEADER_ONLY" "STUB" "HEADERS" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  set(dir ${SKRIBEL_HOST_HEADERS}/${folder})
  file(MAKE_DIRECTORY ${dir})
  foreach(path IN LISTS ARG_HEADERS ARG_STUB)
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${path} is missing: scripts/setup test installs it")
    endif()
  endforeach()
  foreach(path IN LISTS ARG_HEADERS)
    get_filename_component(name ${path} NAME)
    file(CREATE_LINK ${path} ${dir}/${name} SYMBOLIC)
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
  if(ARG_HEADER_ONLY)
    return()
  elseif(NOT ARG_STUB)
    set_target_properties(${target} PROPERTIES SKRIBEL_HEADERS_ONLY ON)
    return()
  endif()
  execute_process(COMMAND nm -D --defined-only ${ARG_STUB}
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]* [TDBR] [A-Za-z_][A-Za-z0-9_]*" exports "${listing}")
  list(TRANSFORM exports REPLACE ".* ([A-Za-z0-9_]+)$" "_\\1")
  list(REMOVE_DUPLICATES exports)
  list(JOIN exports ", " symbols)
  get_filename_component(library ${ARG_STUB} NAME)
  string(REGEX REPLACE "\\.so\\.([0-9]+).*" ".\\1.dylib" library ${library})
  set(stub ${SKRIBEL_LINK_STUBS}/${folder}.tbd)
  set(text "--- !tapi-tbd
tbd-version: 4
targets: [ arm64-macos ]
install-name: '@rpath/${library}'
exports:
  - targets: [ arm64-macos ]
    symbols: [ ${symbols} ]
...
")
  # Rewritten only when it changes, so that configuring again relinks nothing.
  if(EXISTS ${stub})
    file(READ ${stub} previous)
  endif()
  if(NOT "${previous}" STREQUAL "${text}")
    file(WRITE ${stub} "${text}")
  endif()
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES ${stub})
endfunction()

# In place of FindPkgConfig: the modules a macOS build asks pkg-config for.
function(pkg_check_modules prefix)
  cmake_parse_arguments(ARG "REQUIRED;QUIET;IMPORTED_TARGET;GLOBAL" "" "" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS STREQUAL "libqrencode")
    skribel_macos_library(PkgConfig::${prefix} qrencode
      STUB /usr/lib/x86_64-linux-gnu/libqrencode.so.4
      HEADERS /usr/include/qrencode.h)
  elseif(ARG_UNPARSED_ARGUMENTS STREQUAL "libsodium")
    skribel_macos_library(PkgConfig::${prefix} sodium
      STUB /usr/lib/x86_64-linux-gnu/libsodium.so.23
      HEADERS /usr/include/sodium.h /usr/include/sodium)
  else()
    message(FATAL_ERROR "the macOS compile check has no ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(${prefix}_FOUND TRUE PARENT_SCOPE)
endfunction()

macro(skribel_macos_find_package method name)
  if("${name}" STREQUAL "Boost")
    skribel_macos_library(Boost::headers boost HEADER_ONLY HEADERS /usr/include/boost)
    set(Boost_FOUND TRUE)
  elseif("${name}" STREQUAL "PNG")
    skribel_macos_library(PNG::PNG png
      STUB /usr/lib/x86_64-linux-gnu/libpng16.so.16
      HEADERS /usr/include/libpng16/png.h /usr/include/libpng16/pngconf.h
              /usr/include/libpng16/pnglibconf.h)
    set(PNG_FOUND TRUE)
  elseif("${name}" STREQUAL "ZXing")
    # A C++ library: Debian's build exports libstdc++'s names, which libc++ code never asks for.
    skribel_macos_library(ZXing::ZXing zxing HEADERS /usr/include/ZXing)
    set(ZXing_FOUND TRUE)
  elseif("${name}" STREQUAL "PkgConfig")
    set(PkgConfig_FOUND TRUE)
    set(PKG_CONFIG_FOUND TRUE)
  elseif("${name}" STREQUAL "GTest")
    if(NOT TARGET GTest::gtest)
      # Built with the tests' flags, but its warnings are not ours to fail on. Its own list
      # names the targets GTest::gtest, GTest::gmock...
      set(INSTALL_GTEST OFF)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
      foreach(library gtest gtest_main gmock gmock_main)
        target_compile_options(${library} PRIVATE -Wno-error)
      endforeach()
    endif()
    set(GTest_FOUND TRUE)
  else()
    find_package(${name} ${ARGN} BYPASS_PROVIDER)
  endif()
endmacro()

cmake_language(SET_DEPENDENCY_PROVIDER skribel_macos_find_package SUPPORTED_METHODS FIND_PACKAGE)

# skribel_macos_needs_headers_only(<target> <out>): the headers-only library that <target>
# links, directly or through the libraries it links, or "" when it links none.
function(skribel_macos_needs_headers_only target out)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(headers_only ${current} SKRIBEL_HEADERS_ONLY)
    if(headers_only)
      set(${out} ${current} PARENT_SCOPE)
      return()
    endif()
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET "${link}")
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
          set(link ${aliased})
        endif()
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Once the project is configured: the programs that cannot be linked here leave the default
# build (their objects are still compiled), listed in not-linked.txt with the library they need.
function(skribel_macos_leave_out_unlinkable)
  set(directories ${CMAKE_SOURCE_DIR})
  set(report "")
  while(directories)
    list(POP_FRONT directories dir)
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        skribel_macos_needs_headers_only(${target} needed)
        if(needed)
          set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
          string(APPEND report "${target} ${needed}\n")
        endif()
      endif()
    endforeach()
  endwhile()
  file(WRITE ${CMAKE_BINARY_DIR}/not-linked.txt "${report}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL skribel_macos_leave_out_unlinkable)
