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

class JuceOutput final : public MidiPorts::Output
{
public:
    JuceOutput (std::unique_ptr<juce::MidiOutput> out, const juce::String& id)
        : output (std::move (out)), identifier (id)
    {
    }

    bool sendNow (const juce::MidiMessage& message) override
    {
        // sendMessageNow reports nothing, and a port whose device was unplugged swallows the message.
        // The port's identifier is looked up among the system's outputs instead: a few sequencer
        // queries, far below the pause between two messages of an update.
        if (! isStillThere())
            return false;

        output->sendMessageNow (message);
        return true;
    }

private:
    bool isStillThere() const
    {
        for (const auto& device : juce::MidiOutput::getAvailableDevices())
            if (device.identifier == identifier)
                return true;

        return false;
    }

    std::unique_ptr<juce::MidiOutput> output;
    const juce::String identifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceOutput)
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
    if (auto input = juce::MidiInput::openDevice (identifier, &callback))
        return std::make_unique<JuceInput> (std::move (input));

    return {};
}

std::unique_ptr<MidiPorts::Output> JuceMidiPorts::openOutput (const juce::String& identifier)
{
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutput> (std::move (output), identifier);

    return {};
}

} // namespace midi
