# The firmware image built into the program.
#
# The image is a file of SysEx messages (model/firmware/zarmin3-dev.syx, a generated stand-in with the
# real image's layout, unless FIRMWARE_IMAGE names another). At build time validate-image checks it, so a
# broken image stops the build with the rule it breaks and the offset; then cmake/EmbedFile.cmake turns it
# into a constant byte array compiled into the firmware_image library. Both steps re-run when the file
# changes. The version text and SVN number describe the image; they are not read from it.
set(FIRMWARE_VERSION "1.4.08" CACHE STRING "Version text of the firmware image built into the program")
set(FIRMWARE_SVN_NUMBER 1211 CACHE STRING "SVN number of the firmware image built into the program")
set(FIRMWARE_IMAGE "${CMAKE_CURRENT_SOURCE_DIR}/model/firmware/zarmin3-dev.syx"
    CACHE FILEPATH "Firmware image (a file of SysEx messages) built into the program")

set(FIRMWARE_DEV_IMAGE "${CMAKE_CURRENT_SOURCE_DIR}/model/firmware/zarmin3-dev.syx")
get_filename_component(FIRMWARE_IMAGE_FILE "${FIRMWARE_IMAGE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
set(FIRMWARE_IMAGE_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/FirmwareImageData.cpp")

# validate-image is defined later, in tools/; the target name is resolved when the build files are written.
add_custom_command(
    OUTPUT "${FIRMWARE_IMAGE_SOURCE}"
    COMMAND validate-image "${FIRMWARE_IMAGE_FILE}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${FIRMWARE_IMAGE_FILE} -DOUTPUT=${FIRMWARE_IMAGE_SOURCE}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    DEPENDS "${FIRMWARE_IMAGE_FILE}" validate-image "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    COMMENT "Validating and embedding the firmware image ${FIRMWARE_IMAGE_FILE}"
    VERBATIM)

add_library(firmware_image STATIC "${FIRMWARE_IMAGE_SOURCE}")
target_include_directories(firmware_image PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")

# The tests check the committed development image and the validator tool as the build uses them, and
# the image in use against its file; the development image's own figures only where it is the one in use.
target_compile_definitions(firmware_image INTERFACE
    FIRMWARE_DEV_IMAGE_FILE="${FIRMWARE_DEV_IMAGE}"
    FIRMWARE_IMAGE_FILE_IN_USE="${FIRMWARE_IMAGE_FILE}"
    FIRMWARE_IMAGE_IS_DEV_IMAGE=$<STREQUAL:${FIRMWARE_IMAGE_FILE},${FIRMWARE_DEV_IMAGE}>
    VALIDATE_IMAGE_TOOL="$<TARGET_FILE:validate-image>")
