# Run by CPack once it has made the .deb files (CPACK_POST_BUILD_SCRIPTS, cmake/Packaging.cmake). CPack's
# DEB generator has no Built-Using field, so each package is written again by dpkg-deb, Debian's own
# packer, with the field added to its control file and everything else as CPack made it. dpkg-deb takes
# its archives' times from SOURCE_DATE_EPOCH, which scripts/configure.sh exports to every build.

if(NOT CPACK_KORVANE_BUILT_USING)
    message(FATAL_ERROR "The JUCE in ${CPACK_KORVANE_JUCE_DIR} comes from no Debian package (dpkg-query "
        "--search): the packages must name the JUCE they embed (Built-Using). Build them with Debian's "
        "juce-modules-source.")
endif()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)

    file(READ "${tree}/DEBIAN/control" control)
    if(NOT control MATCHES "\nDescription: ")
        message(FATAL_ERROR "${deb}: no Description field in its control file")
    endif()
    string(REPLACE "\nDescription: " "\nBuilt-Using: ${CPACK_KORVANE_BUILT_USING}\nDescription: " control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")

    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build "${tree}" "${deb}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
