#pragma once

#include <juce_core/juce_core.h>

namespace midi
{

/** The update engine's view of the link to the pedal's pair of MIDI ports. */
class MidiIf
{
public:
    virtual ~MidiIf() = default;

    /** Searches the MIDI ports for the pedal; true when a pair was accepted and is open. */
    virtual bool findDevice (int modelId) = 0;

    /** Closes both ports; harmless when nothing is open. */
    virtual void close() = 0;

    /** The accepted input port's name, empty while closed. */
    virtual void getDeviceName (juce::String& name) = 0;

    /** Sends the request and waits for a data reply, checking maxPolls times 10 ms apart. */
    virtual bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, int maxPolls) = 0;

    /** Sends one SysEx message at once; false when nothing could be sent. */
    virtual bool send (const juce::Array<juce::uint8>& bytes) = 0;

    /** True once per erase-done reply. */
    virtual bool takeEraseDone() = 0;

    /** True once per package-done reply. */
    virtual bool takePackageDone() = 0;
};

} // namespace midi
