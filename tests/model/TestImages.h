#pragma once

#include "model/Firmware.h"
#include "pedal/SysExFormat.h"
#include "support/Bytes.h"
#include "tools/make-dev-image/DevImage.h"

#include <memory>
#include <vector>

namespace testing_support
{

/** A firmware descriptor over hand-made bytes. The bytes sit in a heap block of exactly their size, so
    AddressSanitizer reports any read past the image's last byte. */
class TestImage final : public FirmwareBaseClass
{
public:
    explicit TestImage (const Bytes& bytes) : FirmwareBaseClass ("Testpedal", "0.9.1", 77)
    {
        if (! bytes.empty())
        {
            storage.reset (new juce::uint8[bytes.size()]);
            std::copy (bytes.begin(), bytes.end(), storage.get());
            data = storage.get();
        }

        size = (juce::int64) bytes.size();
    }

    /** Any pointer and size, e.g. a size without bytes. */
    void setRaw (const juce::uint8* newData, juce::int64 newSize)
    {
        data = newData;
        size = newSize;
    }

private:
    std::unique_ptr<juce::uint8[]> storage;
};

/** One message of the image format with any command and argument, the pedal's model by default. */
inline Bytes imageMessage (juce::uint8 command, juce::uint8 argument, const Bytes& payload = {}, juce::uint8 model = dev_image::modelId)
{
    return toVector (pedal::imageMessage ({ command, argument }, model, toArray (payload)));
}

/** An image laid out like the real one, cut into its messages: the start message, `dataMessages` data
    messages of 160 bytes with made-up payloads, the end message. */
inline std::vector<juce::Array<juce::uint8>> imageMessages (int dataMessages)
{
    const auto image = dev_image::make (dataMessages);
    return pedal::splitImage (image.data(), image.size());
}

inline Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

/** A valid image in small: start message (offset 0, 9 bytes), two data messages with 3 payload bytes
    (offsets 9 and 21, 12 bytes each), end message (offset 33, 9 bytes); 42 bytes. */
inline Bytes smallImage()
{
    return concat ({ imageMessage (0x51, 0x01),
                     imageMessage (0x52, 0x00, { 0x10, 0x20, 0x30 }),
                     imageMessage (0x52, 0x00, { 0x7f, 0x00, 0x01 }),
                     imageMessage (0x52, 0x01) });
}

} // namespace testing_support
