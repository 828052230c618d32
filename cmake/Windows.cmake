# What the Windows build (MinGW-w64, cmake/mingw-w64-x86_64.cmake) does differently from the Linux one.

if(NOT EXISTS "${FIRMWARE_WINDOWS_DEPS}/.built")
    message(FATAL_ERROR "The cross-built libpng, libjpeg and GoogleTest are missing in "
        "${FIRMWARE_WINDOWS_DEPS}: run scripts/windows-deps.sh first (./package.sh --windows does).")
endif()

# Static libraries only (MinGW's zlib also comes as a DLL import library, which pkg-config's answer
# would otherwise find first): the program needs no DLL beyond Windows' own.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# JUCE's larger translation units hold more sections than the default object format allows.
add_compile_options(-Wa,-mbig-obj)

# The same sources give the same program, whoever links it and when: the linker would otherwise write
# the time of linking into the PE header (its TimeDateStamp, 0 instead).
add_link_options(-Wl,--no-insert-timestamp)
