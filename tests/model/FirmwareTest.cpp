#include "model/Firmware.h"
#include "model/TestImages.h"

#include <gtest/gtest.h>

namespace
{
using testing_support::Bytes;

TEST (Firmware, DescribesTheBuiltInImage)
{
    FirmwareClass firmware;
    EXPECT_EQ (firmware.getName(), "Zarmin3");
    EXPECT_EQ (firmware.getVersion(), "1.4.08");
    EXPECT_EQ (firmware.getSVNNumber(), 1211);
    EXPECT_EQ (firmware.getUserValue(), 0);

    firmware.setUserValue (-5);
    firmware.setName ("Renamed");
    EXPECT_EQ (firmware.getUserValue(), -5);
    EXPECT_EQ (firmware.getName(), "Renamed");
}

TEST (Firmware, BuiltInImageHasTheImageLayout)
{
    FirmwareClass firmware;
    ASSERT_EQ (firmware.getSize(), 100818);
    const auto* data = firmware.getData();
    ASSERT_NE (data, nullptr);

    EXPECT_EQ (data[0], 0xf0);
    EXPECT_EQ (data[firmware.getSize() - 1], 0xf7);
    EXPECT_EQ (data[5], 0x22);

    // Split after every F7h.
    std::vector<Bytes> messages (1);
    for (int i = 0; i < firmware.getSize(); ++i)
    {
        messages.back().push_back (data[i]);
        if (data[i] == 0xf7 && i + 1 < firmware.getSize())
            messages.emplace_back();
    }

    ASSERT_EQ (messages.size(), 632u);

    for (size_t i = 0; i < messages.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& m = messages[i];
        const bool edge = i == 0 || i == messages.size() - 1;
        ASSERT_EQ (m.size(), edge ? 9u : 160u);
        EXPECT_EQ (m.front(), 0xf0);
        EXPECT_EQ (Bytes (m.begin() + 1, m.begin() + 6), (Bytes { 0x00, 0x22, 0x4b, 0x00, 0x22 }));
        EXPECT_EQ (m[6], i == 0 ? 0x51 : 0x52);
        EXPECT_EQ (m[7], edge ? 0x01 : 0x00);

        for (size_t k = 1; k + 1 < m.size(); ++k)
            ASSERT_LT (m[k], 0x80) << "at byte " << k;
    }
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
