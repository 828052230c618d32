// Windows' MIDI service makes no virtual ports (nor does the framework there): the virtual pedal's own
// ports cannot be opened, and the pedal is used over the in-memory ports instead.

#include "PedalPorts.h"

namespace virtual_pedal
{

JucePedalPorts::JucePedalPorts() = default;

JucePedalPorts::JucePedalPorts (Device deviceToUse) : device (std::move (deviceToUse)) {}

JucePedalPorts::~JucePedalPorts() = default;

bool JucePedalPorts::isSequencerAvailable()
{
    return false;
}

bool JucePedalPorts::open (const juce::String&, Receiver)
{
    return false;
}

void JucePedalPorts::send (const juce::MidiMessage&) {}

void JucePedalPorts::close() {}

void JucePedalPorts::unplug() {}

void JucePedalPorts::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) {}

} // namespace virtual_pedal
