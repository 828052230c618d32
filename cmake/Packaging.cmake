# Debian packages, built by CPack: `./package.sh`, or `cmake --build DIR --target package` in a configured
# build folder. Two packages come out of one build:
#   korvane-firmware-updater   the program, its desktop entry and icon, and the licence
#   korvane-virtual-pedal      the virtual pedal, for trying an update with no hardware (./run.sh --demo)
#                              and for the guest test, which installs both
include(GNUInstallDirs)

set(KORVANE_UPDATER_PACKAGE korvane-firmware-updater)
set(KORVANE_PEDAL_PACKAGE korvane-virtual-pedal)

install(TARGETS FirmwareUpdater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT updater)
install(FILES packaging/${KORVANE_UPDATER_PACKAGE}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT updater)
install(FILES app/icon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${KORVANE_UPDATER_PACKAGE}.svg COMPONENT updater)

# Debian keeps a package's licence in /usr/share/doc/<package>/copyright, in its machine-readable
# format: a header, then the licence text with every line indented and empty lines written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KORVANE_LICENSE_TEXT)
string(STRIP "${KORVANE_LICENSE_TEXT}" KORVANE_LICENSE_TEXT)
string(REPLACE "\n" "\n " KORVANE_LICENSE_TEXT " ${KORVANE_LICENSE_TEXT}")
string(REGEX REPLACE "\n[ \t]+\n" "\n .\n" KORVANE_LICENSE_TEXT "${KORVANE_LICENSE_TEXT}")
string(REGEX REPLACE "\n[ \t]+\n" "\n .\n" KORVANE_LICENSE_TEXT "${KORVANE_LICENSE_TEXT}")
foreach(package ${KORVANE_UPDATER_PACKAGE} ${KORVANE_PEDAL_PACKAGE})
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/${package}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: Korvane
License: GPL-3.0-or-later

License: GPL-3.0-or-later
${KORVANE_LICENSE_TEXT}
")
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/${KORVANE_UPDATER_PACKAGE}/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KORVANE_UPDATER_PACKAGE} COMPONENT updater)

set(CPACK_COMPONENTS_ALL updater)
if(TARGET virtual-pedal)
    # Installed under a name that says whose it is: "virtual-pedal" alone would be a poor neighbour in
    # /usr/bin.
    install(PROGRAMS $<TARGET_FILE:virtual-pedal>
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${KORVANE_PEDAL_PACKAGE} COMPONENT pedal)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/${KORVANE_PEDAL_PACKAGE}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KORVANE_PEDAL_PACKAGE} COMPONENT pedal)
    list(APPEND CPACK_COMPONENTS_ALL pedal)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KORVANE_UPDATER_PACKAGE})
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvane")
# The dependencies are the shared libraries that the binaries link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME ${KORVANE_UPDATER_PACKAGE})
set(CPACK_COMPONENT_UPDATER_DESCRIPTION
"Firmware updater for the Korvane Zarmin3 pedal
Finds the Zarmin3 pedal in boot mode among the MIDI ports and installs the
firmware built into the program as a stream of MIDI System Exclusive
messages. Started with --autoupdate it works unattended and tells the
result through its exit code.")
# JUCE opens the X11 libraries at run time (dlopen), where dpkg-shlibdeps cannot see them, and draws no
# text without fontconfig's configuration and a font.
set(CPACK_DEBIAN_UPDATER_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, fontconfig-config, fonts-dejavu-core")

set(CPACK_DEBIAN_PEDAL_PACKAGE_NAME ${KORVANE_PEDAL_PACKAGE})
set(CPACK_DEBIAN_PEDAL_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_PEDAL_DESCRIPTION
"Virtual Zarmin3 pedal in boot mode, for trying the firmware updater
Opens MIDI ports named like a Zarmin3 pedal in boot mode, answers the
updater as the pedal does and prints what it received, so that an update
can be tried and checked with no hardware.")

include(CPack)
