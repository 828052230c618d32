/*
 * Connects the MidiPorts interface to JUCE's MIDI devices: it lists ports, opens them by
 * identifier and tells whether an output is currently listed. An opened input is wrapped in
 * JuceInput, which owns the device and passes start and stop on to it.
 */
#include "midi/JuceMidiPorts.h"

namespace midi
{

namespace
{

class JuceInput final : public MidiPorts::Input
{
public:
    explicit JuceInput (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) {}

    void start() override   { input->start(); }
    void stop() override    { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceInput)
};

} // namespace

JuceMidiPorts::JuceMidiPorts()
{
    silenceMidiServiceErrors();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiPorts::getInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiPorts::getOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiPorts::Input> JuceMidiPorts::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    // The device keeps the callback's address, so the callback must outlive the returned input.
    // When the open fails the result is null, which the caller has to check.
    if (auto input = juce::MidiInput::openDevice (identifier, &callback))
        return std::make_unique<JuceInput> (std::move (input));

    return {};
}

std::unique_ptr<MidiPorts::Output> JuceMidiPorts::openOutput (const juce::String& identifier)
{
    return openSystemOutput (identifier);
}

// Fetches the device list anew on each call, so an output that has left the list counts as absent
// even if it was opened earlier.
bool isOutputPresent (const juce::String& identifier)
{
    // A few queries of the MIDI service, far below the pause between two messages of an update.
    for (const auto& device : juce::MidiOutput::getAvailableDevices())
        if (device.identifier == identifier)
            return true;

    return false;
}

} // namespace midi
