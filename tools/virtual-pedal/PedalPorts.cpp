#include "PedalPorts.h"

namespace virtual_pedal
{

//==================================================================================================
HookedPedalPorts::HookedPedalPorts (PedalPorts& portsToUse) : ports (portsToUse) {}

bool HookedPedalPorts::open (const juce::String& name, Receiver receiver)
{
    return ports.open (name, [this, receive = std::move (receiver)] (const juce::MidiMessage& m)
    {
        receive (m);

        if (afterReceive)
            afterReceive (m);
    });
}

void HookedPedalPorts::send (const juce::MidiMessage& message)
{
    if (! beforeSend || beforeSend (message))
        ports.send (message);
}

void HookedPedalPorts::close()
{
    ports.close();
}

void HookedPedalPorts::unplug()
{
    ports.unplug();
}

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

} // namespace virtual_pedal
