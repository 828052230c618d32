#pragma once

#include <juce_core/juce_core.h>

namespace pedal
{

/** Started in its boot mode, the pedal names its MIDI ports with "boot" in them; the letters may come
    in any case ("Zarmin3 Boot"). The MIDI link, the controller and the panel each ask this. */
inline bool isBootModeName (const juce::String& portName)
{
    return portName.containsIgnoreCase ("boot");
}

} // namespace pedal
