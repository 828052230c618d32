#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <memory>

namespace midi
{

/** The few things the link needs from the operating system's MIDI service: the lists of ports, opening
    an input with a callback, opening an output, and sending at once. The link's logic sits on top of it,
    so that it runs unchanged over the framework's ports (JuceMidiPorts) and over ports held in memory.

    A port is named by its identifier, which stays the same while the port exists; its name is what the
    user sees and need not be unique. */
class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    /** An open input. Destroying it stops it first; once the destructor has returned, its callback is
        not running and will not be called again. */
    class Input
    {
    public:
        virtual ~Input() = default;

        /** From now on, incoming messages reach the callback on the service's input thread. */
        virtual void start() = 0;

        /** No further messages reach the callback. */
        virtual void stop() = 0;
    };

    /** An open output. */
    class Output
    {
    public:
        virtual ~Output() = default;

        /** Sends the message at once. False when the device can no longer be reached (it was
            unplugged: a plain send would not notice), each platform asking what its service knows (on
            Linux, whether the sequencer still holds its connection to the port; on Windows, whether
            the port is still listed), and where the service tells a message's fate, when it did not
            take the message. */
        virtual bool sendNow (const juce::MidiMessage& message) = 0;
    };

    /** The ports that can be opened as inputs, in the service's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;

    /** The ports that can be opened as outputs, in the service's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;

    /** Opens an input that will deliver to the callback once started; null when it cannot be opened.
        The callback gets no juce::MidiInput where the ports are not the framework's (null instead). */
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;

    /** Opens an output; null when it cannot be opened. */
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;
};

} // namespace midi
