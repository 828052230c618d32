/*
 * Checks the descriptor of the embedded pedal image: its texts and numbers, its bytes against the
 * file the build was configured with, and the SysEx layout of those bytes. Figures that belong to
 * one particular image sit in a test of their own, which is skipped when the build embeds another.
 * The last test reads a descriptor without an image through the base class.
 */
#include "model/Firmware.h"
#include "model/ImageValidator.h"
#include "model/TestImages.h"

#include <gtest/gtest.h>

namespace
{
using testing_support::Bytes;

TEST (Firmware, DescribesTheBuiltInImage)
{
    // The version text and SVN number are the build's description of the image it embeds.
    FirmwareClass firmware;
    EXPECT_EQ (firmware.getName(), "Zarmin3");
    EXPECT_EQ (firmware.getVersion(), FIRMWARE_VERSION_TEXT);
    EXPECT_EQ (firmware.getSVNNumber(), FIRMWARE_SVN_NUMBER);
    EXPECT_EQ (firmware.getUserValue(), 0);

    // A negative value must come back unchanged, so the user value has to stay signed.
    firmware.setUserValue (-5);
    firmware.setName ("Renamed");
    EXPECT_EQ (firmware.getUserValue(), -5);
    EXPECT_EQ (firmware.getName(), "Renamed");
}

TEST (Firmware, BuiltInImageIsTheConfiguredFileWithTheImageLayout)
{
    FirmwareClass firmware;
    const auto* data = firmware.getData();
    ASSERT_NE (data, nullptr);

    // Embedded byte for byte.
    juce::MemoryBlock file;
    ASSERT_TRUE (juce::File (FIRMWARE_IMAGE_FILE_IN_USE).loadFileAsData (file)) << FIRMWARE_IMAGE_FILE_IN_USE;
    // The sizes must agree before memcmp, which reads file.getSize() bytes from both sides.
    ASSERT_EQ ((size_t) firmware.getSize(), file.getSize());
    EXPECT_EQ (std::memcmp (data, file.getData(), file.getSize()), 0);

    // Split after every F7h.
    std::vector<Bytes> messages (1);
    for (int i = 0; i < firmware.getSize(); ++i)
    {
        messages.back().push_back (data[i]);
        // No message is opened after the final F7h, or the list would close with an empty one and
        // the real end message would not count as an edge.
        if (data[i] == 0xf7 && i + 1 < firmware.getSize())
            messages.emplace_back();
    }

    ASSERT_GE (messages.size(), 2u);

    for (size_t i = 0; i < messages.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& m = messages[i];
        const bool edge = i == 0 || i == messages.size() - 1;

        // The length is asserted, not just expected, because the checks below index as far as
        // m[7].
        if (edge)
            ASSERT_EQ (m.size(), 9u);
        else
            ASSERT_GT (m.size(), 9u);

        EXPECT_EQ (m.front(), 0xf0);
        EXPECT_EQ (m.back(), 0xf7);
        EXPECT_EQ (Bytes (m.begin() + 1, m.begin() + 6), (Bytes { 0x00, 0x22, 0x4b, 0x00, 0x22 }));
        EXPECT_EQ (m[6], i == 0 ? 0x51 : 0x52);
        EXPECT_EQ (m[7], edge ? 0x01 : 0x00);

        for (size_t k = 1; k + 1 < m.size(); ++k)
            ASSERT_LT (m[k], 0x80) << "at byte " << k;
    }
}

// The figures of the development image hold only where the build put it in; a build with the pedal's
// real image skips this test and says so.
TEST (Firmware, BuiltInDevelopmentImageHasItsFigures)
{
    if (! FIRMWARE_IMAGE_IS_DEV_IMAGE)
        GTEST_SKIP() << "the built-in image is " << FIRMWARE_IMAGE_FILE_IN_USE << ", not the development image";

    FirmwareClass firmware;
    EXPECT_EQ (firmware.getSize(), 100818);
    // The count includes the start and end messages: their 18 bytes leave 100800 for 630 data
    // messages, 160 each on average.
    EXPECT_EQ (model::validateImage (firmware.getData(), (size_t) firmware.getSize()).messageCount, 632);

    const auto generated = dev_image::make();
    EXPECT_TRUE (std::vector<std::uint8_t> (firmware.getData(), firmware.getData() + firmware.getSize()) == generated);
}

TEST (Firmware, BaseDescriptorHasNoImage)
{
    testing_support::TestImage none ({});
    FirmwareBaseClass& base = none;
    EXPECT_EQ (base.getData(), nullptr);
    EXPECT_EQ (base.getSize(), 0);
    EXPECT_EQ (base.getName(), "Testpedal");
    EXPECT_EQ (base.getVersion(), "0.9.1");
    EXPECT_EQ (base.getSVNNumber(), 77);
}

} // namespace
