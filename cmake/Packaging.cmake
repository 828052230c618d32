# Debian packages, built by CPack: `./package.sh`, or `cmake --build DIR --target package` in a configured
# build folder. Two packages come out of one build:
#   korvane-firmware-updater   the program, its desktop entry, icon, software-centre entry and manual page
#   korvane-virtual-pedal      the virtual pedal, for trying an update with no hardware (./run.sh --demo)
#                              and for the guest test, which installs both; its manual page
# Each carries the licence (packaging/debian/copyright.in) and the changelog. Debian's lintian, and the
# desktop entry's and software-centre entry's checkers, hold them to Debian's rules (packaging.checks).
include(GNUInstallDirs)

set(KORVANE_UPDATER_PACKAGE korvane-firmware-updater)
set(KORVANE_PEDAL_PACKAGE korvane-virtual-pedal)

# The Debian revision: the packaging's own version on top of the program's (packaging/debian/changelog
# names the same one). "0korvane1", as vendors number packages that Debian itself does not carry: a
# revision of 1 would say "Debian's first upload", which would have to close an ITP bug.
set(KORVANE_DEBIAN_REVISION 0korvane1)
file(STRINGS packaging/debian/changelog KORVANE_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT KORVANE_CHANGELOG_TOP MATCHES "^${KORVANE_UPDATER_PACKAGE} \\(${PROJECT_VERSION}-${KORVANE_DEBIAN_REVISION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog: the newest entry must be "
        "${KORVANE_UPDATER_PACKAGE} (${PROJECT_VERSION}-${KORVANE_DEBIAN_REVISION}), not: ${KORVANE_CHANGELOG_TOP}")
endif()
set(KORVANE_MAINTAINER "Korvane Packaging <packaging@korvane.example>")

# The binaries go in stripped, with the options of Debian's own dh_strip (CPack's stripping keeps the
# compiler's .comment and .note sections, and skips what install(PROGRAMS) installs).
function(korvane_strip_installed file component)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)"
        COMPONENT ${component})
endfunction()

install(TARGETS FirmwareUpdater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT updater)
korvane_strip_installed(${CMAKE_INSTALL_BINDIR}/FirmwareUpdater updater)
install(FILES packaging/${KORVANE_UPDATER_PACKAGE}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT updater)
install(FILES app/icon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${KORVANE_UPDATER_PACKAGE}.svg COMPONENT updater)
# The software centre's entry (AppStream), named after its component id.
configure_file(packaging/${KORVANE_UPDATER_PACKAGE}.metainfo.xml.in
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/example.korvane.firmware_updater.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/example.korvane.firmware_updater.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT updater)

# Manual pages and the changelog go in compressed as Debian has them: gzip -9, and -n so that the
# compressed file carries no name or time stamp and the same sources give the same package.
set(KORVANE_PACKAGING_FILES)
function(korvane_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}.tmp
        COMMAND gzip -9n -c ${output}.tmp > ${output}
        COMMAND ${CMAKE_COMMAND} -E rm ${output}.tmp
        DEPENDS ${source})
    set(KORVANE_PACKAGING_FILES ${KORVANE_PACKAGING_FILES} ${output} PARENT_SCOPE)
endfunction()

set(KORVANE_PACKAGING_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
foreach(page FirmwareUpdater korvane-virtual-pedal)
    configure_file(packaging/debian/${page}.1.in ${KORVANE_PACKAGING_DIR}/${page}.1 @ONLY)
    korvane_gzip(${KORVANE_PACKAGING_DIR}/${page}.1 ${KORVANE_PACKAGING_DIR}/${page}.1.gz)
endforeach()
korvane_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${KORVANE_PACKAGING_DIR}/changelog.Debian.gz)
add_custom_target(debian_packaging_files ALL DEPENDS ${KORVANE_PACKAGING_FILES})

install(FILES ${KORVANE_PACKAGING_DIR}/FirmwareUpdater.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT updater)
# The JUCE compiled into the binaries: Debian's juce-modules-source, whose source package and exact
# version each package names in Built-Using (Debian Policy 7.8: the archive then keeps the sources of
# what a binary embeds; JUCE's README.Debian asks for it), and whose licence the copyright file names.
set(KORVANE_JUCE_BUILT_USING "")
set(KORVANE_JUCE_DEBIAN_VERSION "")
execute_process(COMMAND dpkg-query --search "${JUCE_DIR}/JUCEConfig.cmake"
    OUTPUT_VARIABLE korvane_juce_owner RESULT_VARIABLE korvane_juce_search ERROR_QUIET)
if(korvane_juce_search EQUAL 0 AND korvane_juce_owner MATCHES "^([^:, ]+)")
    execute_process(COMMAND dpkg-query --show "--showformat=\${source:Package} (= \${source:Version})|\${Version}"
            "${CMAKE_MATCH_1}"
        OUTPUT_VARIABLE korvane_juce_package OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(korvane_juce_package MATCHES "^(.+)\\|(.+)$")
        set(KORVANE_JUCE_BUILT_USING "${CMAKE_MATCH_1}")
        set(KORVANE_JUCE_DEBIAN_VERSION "${CMAKE_MATCH_2}")
    endif()
endif()
if(JUCE_VERSION VERSION_LESS 8)
    set(KORVANE_JUCE_LICENCE "JUCE 7 is under the GPL-3, its modules juce_core, juce_events,\n"
        " juce_audio_basics and juce_audio_devices under the ISC licence.")
else()
    set(KORVANE_JUCE_LICENCE "JUCE 8 is under the AGPL-3 (/usr/share/common-licenses/AGPL-3.0):\n"
        " the GPL-3 lets this program be combined with it (section 13), and the\n"
        " AGPL-3's section 13, on interaction through a network, applies to the\n"
        " combination as such.")
endif()
string(CONCAT KORVANE_JUCE_LICENCE ${KORVANE_JUCE_LICENCE})
configure_file(packaging/debian/copyright.in ${KORVANE_PACKAGING_DIR}/copyright @ONLY)

# Debian keeps a package's licence in /usr/share/doc/<package>/copyright, in its machine-readable format,
# and its history beside it.
install(FILES ${KORVANE_PACKAGING_DIR}/copyright ${KORVANE_PACKAGING_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KORVANE_UPDATER_PACKAGE} COMPONENT updater)

set(CPACK_COMPONENTS_ALL updater)
if(TARGET virtual-pedal)
    # Installed under a name that says whose it is: "virtual-pedal" alone would be a poor neighbour in
    # /usr/bin.
    install(PROGRAMS $<TARGET_FILE:virtual-pedal>
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${KORVANE_PEDAL_PACKAGE} COMPONENT pedal)
    korvane_strip_installed(${CMAKE_INSTALL_BINDIR}/${KORVANE_PEDAL_PACKAGE} pedal)
    install(FILES ${KORVANE_PACKAGING_DIR}/korvane-virtual-pedal.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT pedal)
    install(FILES ${KORVANE_PACKAGING_DIR}/copyright ${KORVANE_PACKAGING_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KORVANE_PEDAL_PACKAGE} COMPONENT pedal)
    list(APPEND CPACK_COMPONENTS_ALL pedal)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KORVANE_UPDATER_PACKAGE})
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVANE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

set(CPACK_DEB_COMPONENT_INSTALL ON)
# The folders that the installation makes (/usr/share/doc/..., /usr/share/man/man1, ...) get Debian's
# modes, never the builder's umask: under a user's usual 0002 they would come out group-writable, and
# the same sources would give other packages.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORVANE_DEBIAN_REVISION})
# Both packages come from one source, whose name the changelog carries.
set(CPACK_DEBIAN_PACKAGE_SOURCE ${KORVANE_UPDATER_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvane.example/")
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

# CPack's DEB generator has no Built-Using field: cmake/PackagingBuiltUsing.cmake adds it to each
# package once CPack has made them.
set(CPACK_KORVANE_BUILT_USING "${KORVANE_JUCE_BUILT_USING}")
set(CPACK_KORVANE_JUCE_DIR "${JUCE_DIR}")
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackagingBuiltUsing.cmake)

set(CPACK_DEBIAN_PEDAL_PACKAGE_NAME ${KORVANE_PEDAL_PACKAGE})
set(CPACK_DEBIAN_PEDAL_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_PEDAL_DESCRIPTION
"Virtual Zarmin3 pedal in boot mode, for trying the firmware updater
Opens MIDI ports named like a Zarmin3 pedal in boot mode, answers the
updater as the pedal does and prints what it received, so that an update
can be tried and checked with no hardware.")

include(CPack)
