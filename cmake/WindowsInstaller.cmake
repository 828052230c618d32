# The Windows installer, made with NSIS (packaging/windows/make-installer.sh, FirmwareUpdater.nsi):
#   cmake --build DIR --target windows_installer    ->  DIR/FirmwareUpdater-<version>-setup.exe
find_program(MAKENSIS makensis REQUIRED)

# The name that the PC's owner sees: on the installer's pages and title, in the Start menu, in the list
# of installed programs.
set(KORVANE_WINDOWS_PRODUCT_NAME "Korvane Zarmin3 Firmware Updater")

# What the installer is made of, in make-installer.sh's order after the output: the program, the
# licence, the program's icon (the one juce_add_gui_app made for the executable), the version and the
# name.
get_target_property(KORVANE_GENERATED_DIR FirmwareUpdater JUCE_GENERATED_SOURCES_DIRECTORY)
set(KORVANE_INSTALLER_INPUTS
    "$<TARGET_FILE:FirmwareUpdater>" "${PROJECT_SOURCE_DIR}/LICENSE" "${KORVANE_GENERATED_DIR}/icon.ico"
    "${PROJECT_VERSION}" "${KORVANE_WINDOWS_PRODUCT_NAME}")
set(KORVANE_INSTALLER "${CMAKE_BINARY_DIR}/FirmwareUpdater-${PROJECT_VERSION}-setup.exe")
set(KORVANE_INSTALLER_SCRIPTS
    "${PROJECT_SOURCE_DIR}/packaging/windows/make-installer.sh"
    "${PROJECT_SOURCE_DIR}/packaging/windows/FirmwareUpdater.nsi")

add_custom_command(
    OUTPUT "${KORVANE_INSTALLER}"
    COMMAND "${PROJECT_SOURCE_DIR}/packaging/windows/make-installer.sh" "${KORVANE_INSTALLER}" ${KORVANE_INSTALLER_INPUTS}
    DEPENDS FirmwareUpdater ${KORVANE_INSTALLER_SCRIPTS} "${PROJECT_SOURCE_DIR}/LICENSE"
    COMMENT "Making the installer ${KORVANE_INSTALLER}"
    VERBATIM)
add_custom_target(windows_installer ALL DEPENDS "${KORVANE_INSTALLER}")
