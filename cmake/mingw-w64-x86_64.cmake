# Cross build for Windows x64 with Debian's MinGW-w64 (GCC, POSIX threads flavour: std::thread and
# std::mutex need it; the win32 flavour has neither).
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The libraries that MinGW lacks in Debian (libpng, libjpeg and GoogleTest) come from
# scripts/windows-deps.sh, which cross-builds them once into FIRMWARE_WINDOWS_DEPS. Debian's JUCE
# (modules, CMake package and the host's juceaide) is used as it is.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_TRIPLE}-windres)

# The same folder however often this file is read (try_compile reads it again in folders of its own).
get_filename_component(KORVANE_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(FIRMWARE_WINDOWS_DEPS "${KORVANE_SOURCE_ROOT}/build/windows-deps/${KORVANE_MINGW_TRIPLE}"
    CACHE PATH "Prefix of the cross-built libpng, libjpeg and GoogleTest (scripts/windows-deps.sh)")

# Headers, libraries and CMake packages of the target only; programs (juceaide, pkg-config) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLE} "${FIRMWARE_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The package search above would hide Debian's JUCE, which lives with the host's packages: its modules
# are plain sources, and its juceaide a host program, so it is named directly.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "Debian's JUCE CMake package")

# pkg-config answers for the target's libraries alone.
set(ENV{PKG_CONFIG_LIBDIR} "${FIRMWARE_WINDOWS_DEPS}/lib/pkgconfig:/usr/${KORVANE_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The C++ runtime, libgcc and winpthread go into the executables, which thus need no DLL beyond
# Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here that the build or the tests run (the image validator, the test binaries) run
# under Wine, in a prefix kept under build/.
set(CMAKE_CROSSCOMPILING_EMULATOR "${KORVANE_SOURCE_ROOT}/scripts/wine.sh")
