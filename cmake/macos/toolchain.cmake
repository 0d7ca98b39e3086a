# Cross-compiles for macOS 13 on arm64 on Linux, for the macOS compile check (scripts/macos-compile):
# zig's clang, its copy of the macOS C library headers and libSystem stubs, and its libc++.
# Nothing from the host's /usr/include or /usr/lib is searched: zig's compiler looks only in
# its own folders for a foreign target, and CMake's searches are confined to an empty root.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_SYSTEM_VERSION 22.0)  # Darwin 22 is macOS 13

set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++)
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/zig-ranlib CACHE FILEPATH "")

# No Apple SDK: zig brings the headers, the target names the system version.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")

# Xcode's libc++ marks what the system's libc++ dylib lacks before a macOS version as
# unavailable; zig turns those marks off, upstream libc++ 16 has them. Zig's debug builds
# also trap undefined behaviour, which is no part of what this check compiles.
set(CMAKE_C_FLAGS_INIT "-fno-sanitize=all")
set(CMAKE_CXX_FLAGS_INIT "-fno-sanitize=all -U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS")

set(CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR}/no-host-root)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
