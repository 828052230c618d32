#include "PedalPorts.h"

#include "midi/JuceMidiPorts.h"

namespace virtual_pedal
{

//==================================================================================================
MemoryPedalPorts::MemoryPedalPorts (MemoryPortSystem& systemToUse) : system (systemToUse) {}

MemoryPedalPorts::~MemoryPedalPorts()
{
    close();
}

bool MemoryPedalPorts::open (const juce::String& name, Receiver receiver)
{
    close();

    const auto in = system.addInput (name);
    const auto out = system.addOutput (name, std::move (receiver));

    const juce::ScopedLock sl (lock);
    hostInput = in;
    hostOutput = out;
    return true;
}

void MemoryPedalPorts::send (const juce::MidiMessage& message)
{
    const auto identifier = getHostInputIdentifier();

    if (identifier.isNotEmpty())
        system.sendToHost (identifier, message);
}

void MemoryPedalPorts::close()
{
    juce::String in, out;

    {
        const juce::ScopedLock sl (lock);
        std::swap (in, hostInput);
        std::swap (out, hostOutput);
    }

    if (in.isNotEmpty())
        system.removePort (in);

    if (out.isNotEmpty())
        system.removePort (out);
}

juce::String MemoryPedalPorts::getHostInputIdentifier() const
{
    const juce::ScopedLock sl (lock);
    return hostInput;
}

juce::String MemoryPedalPorts::getHostOutputIdentifier() const
{
    const juce::ScopedLock sl (lock);
    return hostOutput;
}

//==================================================================================================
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
   #if JUCE_LINUX
    return juce::File ("/dev/snd/seq").exists();
   #else
    return true;
   #endif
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
