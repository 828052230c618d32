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

# Hardening, as far as MinGW-w64 goes (tests/packaging/hardening.sh checks the PE):
# - the stack protector, as MSVC's /GS: a canary before the return address of every function that keeps
#   an array or takes an address on its stack (__stack_chk_guard, __stack_chk_fail). Its runtime, libssp,
#   comes with GCC; the compiler driver links it when the link has the flag, and -static (the toolchain
#   file) takes libssp.a: a libssp-0.dll, no Windows DLL, would be searched for beside the program.
# - _FORTIFY_SOURCE: MinGW-w64's string.h and stdio.h turn copies into buffers of a size known at
#   compile time into checked ones (__memcpy_chk, __strcpy_chk, ..., from libssp as well), which end the
#   program on an overflow. It needs the optimiser, as on Linux.
# - in the PE header: ASLR with a 64-bit address space (DYNAMIC_BASE, HIGH_ENTROPY_VA; the linker keeps the
#   base relocations, a .reloc section, which ASLR needs), DEP (NX_COMPAT), and TERMINAL_SERVER_AWARE,
#   which Microsoft's linker sets for every program: without it, in a Remote Desktop session Windows
#   would redirect the program's reads and writes of Windows' own folder and INI files to per-user
#   copies, a measure for programs older than the terminal server. binutils 2.40 sets the first
#   three by default; they are named so that a linker of other defaults gives the same program.
# GCC 12 has no option for Control Flow Guard.
add_compile_options(-fstack-protector-strong)
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--high-entropy-va,--nxcompat,--tsaware)

# The name that the PC's owner sees: the program's description in its version record, the package's
# name in Windows Installer's progress window, in the Start menu and in the list of installed programs,
# and the signed program's and package's description.
set(KORVANE_WINDOWS_PRODUCT_NAME "Korvane Zarmin3 Firmware Updater")
