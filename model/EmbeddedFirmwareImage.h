#pragma once

#include <cstddef>

/** The firmware image built into the program: the bytes of the image file that the build validated and
    embedded (cmake/Firmware.cmake). Static, read-only, never freed. Only FirmwareClass reads these. */
namespace embedded_firmware
{
extern const unsigned char imageData[];
extern const std::size_t imageSize;
} // namespace embedded_firmware
