// The virtual pedal's ports on Linux, attached to a USB gadget's side: its unplug.

#include "virtual-pedal/PedalPorts.h"

#include <gtest/gtest.h>

namespace
{

// Attached to a device, unplugging writes an empty line into the device's unplug file, as
// "echo > UDC" unplugs a USB gadget, and notes when; a file that cannot be written unplugs nothing.
TEST (VirtualPedal, AttachedToADeviceUnpluggingWritesItsUnplugFile)
{
    const juce::TemporaryFile temporary;
    const auto udc = temporary.getFile();
    ASSERT_TRUE (udc.replaceWithText ("dummy_udc.0\n"));

    const struct
    {
        const char* what;
        juce::File unplugFile;
        bool unplugs;
    } cases[] = {
        { "the gadget's UDC file", udc, true },
        { "a file in a folder that does not exist", udc.getChildFile ("none").getChildFile ("UDC"), false },
        { "no unplug file", juce::File(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        virtual_pedal::JucePedalPorts ports ({ "f_midi", c.unplugFile });
        const auto before = juce::Time::currentTimeMillis();
        ports.unplug();

        if (c.unplugs)
        {
            EXPECT_EQ (udc.loadFileAsString(), "\n");
            EXPECT_GE (ports.getUnplugTime(), before);
            EXPECT_LE (ports.getUnplugTime(), juce::Time::currentTimeMillis());
        }
        else
        {
            EXPECT_EQ (ports.getUnplugTime(), 0);
        }
    }
}

} // namespace
