# The Windows installer, made with NSIS from packaging/windows/FirmwareUpdater.nsi:
#   cmake --build DIR --target windows_installer    ->  DIR/FirmwareUpdater-<version>-setup.exe
find_program(MAKENSIS makensis REQUIRED)

set(KORVANE_INSTALLER "${CMAKE_BINARY_DIR}/FirmwareUpdater-${PROJECT_VERSION}-setup.exe")
set(KORVANE_INSTALLER_SCRIPT "${PROJECT_SOURCE_DIR}/packaging/windows/FirmwareUpdater.nsi")

add_custom_command(
    OUTPUT "${KORVANE_INSTALLER}"
    COMMAND "${MAKENSIS}" -V2
            "-DPROGRAM_EXE=$<TARGET_FILE:FirmwareUpdater>"
            "-DLICENSE_FILE=${PROJECT_SOURCE_DIR}/LICENSE"
            "-DVERSION=${PROJECT_VERSION}"
            "-DOUTPUT_FILE=${KORVANE_INSTALLER}"
            "${KORVANE_INSTALLER_SCRIPT}"
    DEPENDS FirmwareUpdater "${KORVANE_INSTALLER_SCRIPT}" "${PROJECT_SOURCE_DIR}/LICENSE"
    COMMENT "Making the installer ${KORVANE_INSTALLER}"
    VERBATIM)
add_custom_target(windows_installer ALL DEPENDS "${KORVANE_INSTALLER}")
