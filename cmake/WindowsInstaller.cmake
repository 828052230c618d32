# The Windows Installer package, made with wixl and msibuild (Debian's msitools) from
# packaging/windows/FirmwareUpdater.wxs by packaging/windows/make-installer.sh:
#   cmake --build DIR --target windows_installer    ->  DIR/FirmwareUpdater-<version>-x64.msi
# faketime holds the package's summary times to the release's.
foreach(tool wixl msibuild faketime)
    find_program(KORVANE_${tool} ${tool})
    if(NOT KORVANE_${tool})
        message(FATAL_ERROR "${tool} is missing: scripts/install-deps.sh windows installs it")
    endif()
endforeach()

# The name that the PC's owner sees, KORVANE_WINDOWS_PRODUCT_NAME, is set with the program's version
# record (cmake/Windows.cmake).

# Authenticode signing (Debian's osslsigncode, packaging/windows/sign.sh). Given a key, in a token
# through PKCS#11 (the module, the key's URI and the certificate chain) or in a PKCS#12 file, and a file
# that holds its PIN or password, FirmwareUpdater.exe is signed as soon as it is linked, and the
# package as it is made; each signature is time-stamped by the first of
# the time-stamping servers that answers. The environment's variables of the same names give the first
# values; ./package.sh --windows passes them on at every run.
set(FIRMWARE_SIGN_PKCS11_MODULE "$ENV{FIRMWARE_SIGN_PKCS11_MODULE}" CACHE FILEPATH
    "PKCS#11 module of the token that holds the signing key (empty: no token)")
set(FIRMWARE_SIGN_PKCS11_KEY "$ENV{FIRMWARE_SIGN_PKCS11_KEY}" CACHE STRING
    "PKCS#11 URI of the signing key in that token (pkcs11:token=...;object=...;type=private)")
set(FIRMWARE_SIGN_CERTS "$ENV{FIRMWARE_SIGN_CERTS}" CACHE FILEPATH
    "Certificate chain (PEM, the signing certificate first) of the key in the token")
set(FIRMWARE_SIGN_PKCS12 "$ENV{FIRMWARE_SIGN_PKCS12}" CACHE FILEPATH
    "PKCS#12 certificate that signs the Windows program and its installer package (empty: unsigned)")
set(FIRMWARE_SIGN_PASSWORD_FILE "$ENV{FIRMWARE_SIGN_PASSWORD_FILE}" CACHE FILEPATH
    "File that holds the token's PIN or the password of FIRMWARE_SIGN_PKCS12")
set(FIRMWARE_SIGN_TIMESTAMP_URL "$ENV{FIRMWARE_SIGN_TIMESTAMP_URL}" CACHE STRING
    "RFC 3161 time-stamping servers, blank-separated, tried in turn (\"none\": no time stamp, development builds only)")
set(FIRMWARE_SIGN_DEVELOPMENT "$ENV{FIRMWARE_SIGN_DEVELOPMENT}" CACHE STRING
    "1 for a development build, never a release: only such a build may sign without a time stamp")
if(FIRMWARE_SIGN_DEVELOPMENT STREQUAL "1")
    set(KORVANE_SIGN_DEVELOPMENT 1)
else()
    set(KORVANE_SIGN_DEVELOPMENT 0)
endif()
set(KORVANE_SIGN_SCRIPT "${PROJECT_SOURCE_DIR}/packaging/windows/sign.sh")
set(KORVANE_SIGN_ENV
    "FIRMWARE_SIGN_PKCS11_MODULE=${FIRMWARE_SIGN_PKCS11_MODULE}" "FIRMWARE_SIGN_PKCS11_KEY=${FIRMWARE_SIGN_PKCS11_KEY}"
    "FIRMWARE_SIGN_CERTS=${FIRMWARE_SIGN_CERTS}" "FIRMWARE_SIGN_PKCS12=${FIRMWARE_SIGN_PKCS12}"
    "FIRMWARE_SIGN_PASSWORD_FILE=${FIRMWARE_SIGN_PASSWORD_FILE}" "FIRMWARE_SIGN_TIMESTAMP_URL=${FIRMWARE_SIGN_TIMESTAMP_URL}"
    "FIRMWARE_SIGN_DEVELOPMENT=${KORVANE_SIGN_DEVELOPMENT}")
if(FIRMWARE_SIGN_PKCS11_MODULE OR FIRMWARE_SIGN_PKCS12 OR FIRMWARE_SIGN_PASSWORD_FILE)
    if(FIRMWARE_SIGN_PKCS11_MODULE)
        if(NOT EXISTS "${FIRMWARE_SIGN_PKCS11_MODULE}" OR NOT FIRMWARE_SIGN_PKCS11_KEY
           OR NOT EXISTS "${FIRMWARE_SIGN_CERTS}" OR NOT EXISTS "${FIRMWARE_SIGN_PASSWORD_FILE}")
            message(FATAL_ERROR "Signing with a token needs FIRMWARE_SIGN_PKCS11_MODULE (the module), "
                "FIRMWARE_SIGN_PKCS11_KEY (the key's PKCS#11 URI), FIRMWARE_SIGN_CERTS (the chain, PEM) and "
                "FIRMWARE_SIGN_PASSWORD_FILE (a file that holds the PIN); given: '${FIRMWARE_SIGN_PKCS11_MODULE}', "
                "'${FIRMWARE_SIGN_PKCS11_KEY}', '${FIRMWARE_SIGN_CERTS}' and '${FIRMWARE_SIGN_PASSWORD_FILE}'")
        endif()
        set(signer "the key ${FIRMWARE_SIGN_PKCS11_KEY}")
    elseif(NOT EXISTS "${FIRMWARE_SIGN_PKCS12}" OR NOT EXISTS "${FIRMWARE_SIGN_PASSWORD_FILE}")
        message(FATAL_ERROR "Signing needs both FIRMWARE_SIGN_PKCS12 (a .p12 file) and FIRMWARE_SIGN_PASSWORD_FILE "
            "(a file that holds its password); given: '${FIRMWARE_SIGN_PKCS12}' and '${FIRMWARE_SIGN_PASSWORD_FILE}'")
    else()
        set(signer "${FIRMWARE_SIGN_PKCS12}")
    endif()
    # A signature without a time stamp ends with the certificate: only a development build, which says
    # so by name, may make one, and each signing says that it did (packaging/windows/sign.sh).
    if(NOT FIRMWARE_SIGN_TIMESTAMP_URL)
        message(FATAL_ERROR "A signed build needs a time-stamping server, FIRMWARE_SIGN_TIMESTAMP_URL (several, "
            "blank-separated, are tried in turn); \"none\", no time stamp, is for development builds only")
    endif()
    if(FIRMWARE_SIGN_TIMESTAMP_URL STREQUAL "none" AND NOT KORVANE_SIGN_DEVELOPMENT)
        message(FATAL_ERROR "FIRMWARE_SIGN_TIMESTAMP_URL=none signs without a time stamp, which development builds "
            "alone may do: set FIRMWARE_SIGN_DEVELOPMENT=1 for one, or name a time-stamping server")
    endif()
    find_program(OSSLSIGNCODE osslsigncode REQUIRED)
    if(FIRMWARE_SIGN_TIMESTAMP_URL STREQUAL "none")
        message(WARNING "Development build: signed with ${signer} WITHOUT time stamps (FIRMWARE_SIGN_DEVELOPMENT=1, "
            "FIRMWARE_SIGN_TIMESTAMP_URL=none): its signatures end when the certificate expires; never release it")
    else()
        message(STATUS "Windows build signed with ${signer}, time stamps: ${FIRMWARE_SIGN_TIMESTAMP_URL}")
    endif()
    add_custom_command(TARGET FirmwareUpdater POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E env ${KORVANE_SIGN_ENV}
                "${KORVANE_SIGN_SCRIPT}" "$<TARGET_FILE:FirmwareUpdater>" "${KORVANE_WINDOWS_PRODUCT_NAME}"
        VERBATIM)
else()
    message(STATUS "Windows build unsigned (set FIRMWARE_SIGN_PKCS11_MODULE or FIRMWARE_SIGN_PKCS12 to sign)")
endif()
# Another certificate, or none, must sign (or not) again: the program is linked anew and the package
# made anew when this record of the settings changes (it is rewritten only then).
set(KORVANE_SIGNING_RECORD "${CMAKE_BINARY_DIR}/signing.txt")
file(CONFIGURE OUTPUT "${KORVANE_SIGNING_RECORD}"
    CONTENT "${KORVANE_SIGN_ENV}\n")
set_property(TARGET FirmwareUpdater APPEND PROPERTY LINK_DEPENDS "${KORVANE_SIGNING_RECORD}")

# What the package is made of, in make-installer.sh's order after the output: the program, the
# licence, the program's icon (the one juce_add_gui_app made for the executable), the version and the
# name. tests/windows/signing-test.sh makes a signed package from the same.
get_target_property(KORVANE_GENERATED_DIR FirmwareUpdater JUCE_GENERATED_SOURCES_DIRECTORY)
set(KORVANE_INSTALLER_INPUTS
    "$<TARGET_FILE:FirmwareUpdater>" "${PROJECT_SOURCE_DIR}/LICENSE" "${KORVANE_GENERATED_DIR}/icon.ico"
    "${PROJECT_VERSION}" "${KORVANE_WINDOWS_PRODUCT_NAME}")
set(KORVANE_INSTALLER "${CMAKE_BINARY_DIR}/FirmwareUpdater-${PROJECT_VERSION}-x64.msi")
set(KORVANE_INSTALLER_SCRIPTS
    "${PROJECT_SOURCE_DIR}/packaging/windows/make-installer.sh"
    "${PROJECT_SOURCE_DIR}/packaging/windows/FirmwareUpdater.wxs"
    "${KORVANE_SIGN_SCRIPT}"
    "${PROJECT_SOURCE_DIR}/scripts/source-date-epoch.sh"
    "${PROJECT_SOURCE_DIR}/packaging/debian/changelog")

add_custom_command(
    OUTPUT "${KORVANE_INSTALLER}"
    COMMAND "${CMAKE_COMMAND}" -E env ${KORVANE_SIGN_ENV}
            "${PROJECT_SOURCE_DIR}/packaging/windows/make-installer.sh" "${KORVANE_INSTALLER}" ${KORVANE_INSTALLER_INPUTS}
    DEPENDS FirmwareUpdater ${KORVANE_INSTALLER_SCRIPTS} "${PROJECT_SOURCE_DIR}/LICENSE" "${KORVANE_SIGNING_RECORD}"
    COMMENT "Making the installer package ${KORVANE_INSTALLER}"
    VERBATIM)
add_custom_target(windows_installer ALL DEPENDS "${KORVANE_INSTALLER}")
