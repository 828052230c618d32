#include "midi/JuceMidiPorts.h"

#include <alsa/asoundlib.h>

namespace midi
{

namespace
{

void dropAlsaError (const char*, int, const char*, int, const char*, ...)
{
}

class JuceOutput final : public MidiPorts::Output
{
public:
    JuceOutput (std::unique_ptr<juce::MidiOutput> out, const juce::String& id)
        : output (std::move (out)), identifier (id)
    {
    }

    bool sendNow (const juce::MidiMessage& message) override
    {
        // sendMessageNow reports nothing, and a port whose device was unplugged swallows the message:
        // the port is looked up among the system's outputs instead.
        if (! isOutputPresent (identifier))
            return false;

        output->sendMessageNow (message);
        return true;
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
    const juce::String identifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceOutput)
};

} // namespace

std::unique_ptr<MidiPorts::Output> openSystemOutput (const juce::String& identifier)
{
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutput> (std::move (output), identifier);

    return {};
}

void silenceMidiServiceErrors()
{
    snd_lib_error_set_handler (dropAlsaError);
}

} // namespace midi
