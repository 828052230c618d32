# The program's version record and manifest (app/FirmwareUpdater.rc.in, app/FirmwareUpdater.exe.manifest.in).
#
# juce_add_gui_app compiles a resources.rc of its making into the program: the icon, and a version record
# that names only the project, with no file name or internal name. That file includes another in place
# of its version record when JUCE_USER_DEFINED_RC_FILE names one, which is how JUCE lets a project bring
# its own; the icon stays JUCE's. Debian's MinGW links no default manifest, so the manifest comes in the
# same file.
get_target_property(KORVANE_COMPANY FirmwareUpdater JUCE_COMPANY_NAME)
get_target_property(KORVANE_COPYRIGHT FirmwareUpdater JUCE_COMPANY_COPYRIGHT)
set(KORVANE_MANIFEST "${CMAKE_BINARY_DIR}/resources/FirmwareUpdater.exe.manifest")
set(KORVANE_RESOURCES "${CMAKE_BINARY_DIR}/resources/FirmwareUpdater.rc")
configure_file(app/FirmwareUpdater.exe.manifest.in "${KORVANE_MANIFEST}" @ONLY)
configure_file(app/FirmwareUpdater.rc.in "${KORVANE_RESOURCES}" @ONLY)

# On that file alone (JUCE writes the target's own definitions out for its tools, one set for every
# language). windres hands its definitions on to the preprocessor through a shell, which takes one level
# of quoting off: the quotes of the file's name reach windres escaped. The resource compiler's
# dependency scan cannot follow an include named by a macro, nor a file that a resource names: the
# resources are compiled again when either file changes.
get_target_property(KORVANE_GENERATED_DIR FirmwareUpdater JUCE_GENERATED_SOURCES_DIRECTORY)
set_property(SOURCE "${KORVANE_GENERATED_DIR}/resources.rc" APPEND PROPERTY
    COMPILE_DEFINITIONS "JUCE_USER_DEFINED_RC_FILE=\\\"${KORVANE_RESOURCES}\\\"")
set_property(SOURCE "${KORVANE_GENERATED_DIR}/resources.rc" APPEND PROPERTY
    OBJECT_DEPENDS "${KORVANE_RESOURCES}" "${KORVANE_MANIFEST}")
