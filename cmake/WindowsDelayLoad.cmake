# The program's imports of system DLLs that are not among Windows' known DLLs (VERSION, WININET, WINMM,
# WSOCK32, dxgi) are delay-loaded. Windows resolves load-time imports before any of the program's code
# runs, looking first in the program's own folder: a winmm.dll put beside the program (in a per-user
# copy, a zip, a USB stick) would run inside it. Delay-loaded, each DLL is loaded at its first call,
# after app/MainWindows.cpp has confined the search to the system folder (SetDefaultDllDirectories).
# Known DLLs (kernel32, user32, gdi32, ...) always come from the system folder, and so do the DLLs they
# depend on, and stay load-time imports; but for comdlg32, whose dependencies (comctl32, and through it
# version.dll) a loader without known DLLs, Wine's, looks for in the program's folder: it serves only
# the framework's file dialogues, and is loaded when one opens.
#
# MinGW-w64 ships import libraries, not delay-import ones: dlltool makes one from the list of the
# exports that the system's import library holds, named like it, in a folder searched first when the
# program is linked; MinGW's delayimp supplies the loader's helper.
set(KORVANE_DELAY_LOADED_DLLS version wininet winmm wsock32 dxgi comdlg32)
set(KORVANE_DELAY_LOAD_DIR "${CMAKE_BINARY_DIR}/delay-load")
file(MAKE_DIRECTORY "${KORVANE_DELAY_LOAD_DIR}")
find_program(KORVANE_DLLTOOL ${KORVANE_MINGW_TRIPLE}-dlltool REQUIRED)
find_program(KORVANE_NM ${KORVANE_MINGW_TRIPLE}-nm REQUIRED)

foreach(dll IN LISTS KORVANE_DELAY_LOADED_DLLS)
    find_library(KORVANE_IMPORT_LIBRARY_${dll} ${dll} REQUIRED)
    set(delay_library "${KORVANE_DELAY_LOAD_DIR}/lib${dll}.a")
    if(NOT EXISTS "${delay_library}" OR "${KORVANE_IMPORT_LIBRARY_${dll}}" IS_NEWER_THAN "${delay_library}")
        execute_process(COMMAND "${KORVANE_NM}" -g --defined-only "${KORVANE_IMPORT_LIBRARY_${dll}}"
            OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX MATCHALL " I __imp_[^\r\n]+" exports "${symbols}")
        list(TRANSFORM exports REPLACE "^ I __imp_" "")
        list(REMOVE_DUPLICATES exports)
        list(SORT exports)
        list(JOIN exports "\n" exports)
        file(WRITE "${KORVANE_DELAY_LOAD_DIR}/${dll}.def" "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
        execute_process(COMMAND "${KORVANE_DLLTOOL}" --input-def "${dll}.def" --dllname "${dll}.dll"
                                --output-delaylib "lib${dll}.a"
            WORKING_DIRECTORY "${KORVANE_DELAY_LOAD_DIR}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set_property(TARGET FirmwareUpdater APPEND PROPERTY LINK_DEPENDS "${delay_library}")
endforeach()

target_link_directories(FirmwareUpdater BEFORE PRIVATE "${KORVANE_DELAY_LOAD_DIR}")
target_link_libraries(FirmwareUpdater PRIVATE delayimp)
