// The virtual pedal's ports on the ALSA sequencer: the framework makes virtual ports there alone.

#include "PedalPorts.h"

#include "midi/JuceMidiPorts.h"

namespace virtual_pedal
{

JucePedalPorts::JucePedalPorts()
{
    midi::silenceMidiServiceErrors();
}

JucePedalPorts::~JucePedalPorts()
{
    close();
}

bool JucePedalPorts::isSequencerAvailable()
{
    return juce::File ("/dev/snd/seq").exists();
}

bool JucePedalPorts::open (const juce::String& name, Receiver receiverToUse)
{
    close();

    // Without a sequencer the framework asserts and keeps its half-made port for good: ask first.
    if (! isSequencerAvailable())
        return false;

    {
        const juce::ScopedLock sl (lock);
        receiver = std::move (receiverToUse);
    }

    auto newOutput = juce::MidiOutput::createNewDevice (name);
    auto newInput = juce::MidiInput::createNewDevice (name, this);

    if (newInput == nullptr || newOutput == nullptr)
        return false;

    newInput->start();

    const juce::ScopedLock sl (lock);
    output = std::move (newOutput);
    input = std::move (newInput);
    return true;
}

void JucePedalPorts::send (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);

    if (output != nullptr)
        output->sendMessageNow (message);
}

void JucePedalPorts::close()
{
    std::unique_ptr<juce::MidiInput> oldInput;
    std::unique_ptr<juce::MidiOutput> oldOutput;

    {
        const juce::ScopedLock sl (lock);
        std::swap (oldInput, input);
        std::swap (oldOutput, output);
    }

    // Destroyed outside the lock: the framework waits for a running callback, which may be sending.
    oldInput.reset();
    oldOutput.reset();
}

void JucePedalPorts::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    Receiver r;

    {
        const juce::ScopedLock sl (lock);
        r = receiver;
    }

    if (r)
        r (message);
}

} // namespace virtual_pedal
