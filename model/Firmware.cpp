/*
 * Points the base class's data and size at the embedded image without copying it.
 */
#include "model/Firmware.h"

#include "model/EmbeddedFirmwareImage.h"

FirmwareClass::FirmwareClass()
    : FirmwareBaseClass ("Zarmin3", FIRMWARE_VERSION_TEXT, FIRMWARE_SVN_NUMBER)
{
    data = embedded_firmware::imageData;
    size = (juce::int64) embedded_firmware::imageSize;
}
