# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
# The executables are linked statically, so they need no DLL beyond Windows' own. When Wine
# is installed, CTest runs the cross-built tests under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GRIDBIN_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model gives the complete C++ thread library (GoogleTest uses it); static
# linking folds its winpthread runtime into the executable.
find_program(CMAKE_CXX_COMPILER NAMES ${GRIDBIN_MINGW_PREFIX}-g++-posix ${GRIDBIN_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${GRIDBIN_MINGW_PREFIX}-gcc-posix ${GRIDBIN_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${GRIDBIN_MINGW_PREFIX}-windres)

# Libraries, headers and CMake packages come from the target's root only, never the host's
# (the host's libgdal-dev is a Linux library); the tools run on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${GRIDBIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config likewise reads the target's .pc files only (MinGW's name their own prefix): its
# host folders are replaced, unless PKG_CONFIG_LIBDIR already points at a target's.
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig:${CMAKE_FIND_ROOT_PATH}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The runtime libraries carry debugging information; a release executable goes without it.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

find_program(GRIDBIN_WINE NAMES wine64 wine)
if(GRIDBIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GRIDBIN_WINE})
endif()
