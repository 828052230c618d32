#include "midi/JuceMidiPorts.h"
#include "midi/WinmmOutputWindows.h"

namespace midi
{

void silenceMidiServiceErrors()
{
    // Windows' MIDI service (winmm) reports through its return values and prints nothing.
}

std::unique_ptr<MidiPorts::Output> openSystemOutput (const juce::String& identifier)
{
    // The framework's list is winmm's, in winmm's order of device numbers, as long as winmm could
    // describe every device; if it could not, the numbers are not known and nothing is opened.
    const auto devices = juce::MidiOutput::getAvailableDevices();
    const auto deviceCount = (int) midiOutGetNumDevs();

    if (devices.size() != deviceCount)
        return {};

    // The list may change before the device is opened: the output checks that it opened the device
    // listed here (its device-interface path, or its name where the driver gives no path).
    for (int i = 0; i < devices.size(); ++i)
        if (devices.getReference (i).identifier == identifier)
            return WinmmOutput::open (WinmmService::createSystem(), (UINT) i, devices.getReference (i),
                                      [identifier] { return isOutputPresent (identifier); });

    return {};
}

} // namespace midi
