#pragma once

#include "midi/MidiPorts.h"

namespace midi
{

/** The operating system's MIDI ports, through the framework's juce::MidiInput and juce::MidiOutput. */
class JuceMidiPorts final : public MidiPorts
{
public:
    /** Opens nothing. Silences the MIDI service's error printing (see silenceMidiServiceErrors). */
    JuceMidiPorts();

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPorts)
};

/** Keeps the operating system's MIDI service from printing on the process's stderr, which belongs to
    the program's own words: the one line that says why it cannot run, and the line that tells an
    automatic run's caller how it ended. Harmless to call again.

    Each platform has its own (JuceMidiPortsLinux.cpp, JuceMidiPortsWindows.cpp): on Linux, without a
    sequencer (/dev/snd/seq), the ALSA library prints an error line each time the framework looks at the
    MIDI ports, so its messages are dropped for the whole process. */
void silenceMidiServiceErrors();

/** Opens the output with this identifier (one of getOutputs()) for sending; null when it cannot be
    opened. A message counts as sent only if the port is still there, checked before each message, and,
    where the service reports a message's fate, the service took it. Each platform has its own: on Linux
    the framework's output, sending while the sequencer still holds its connection to the port; on
    Windows winmm directly, sending while the port is among the system's ports (isOutputPresent). */
std::unique_ptr<MidiPorts::Output> openSystemOutput (const juce::String& identifier);

/** Whether an output with this identifier is among the system's ports right now. */
bool isOutputPresent (const juce::String& identifier);

} // namespace midi
